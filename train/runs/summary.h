// The summary of a sweep over seeds: a row per seed and a closing line over
// all of them, the same whether the rows come from the trainings of this
// process (--seeds) or from CSV files made anywhere (--summarize).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "train/core/median.h"
#include "train/core/rows.h"

// What a seed's learning curve comes to.
struct SeedSummary {
  std::uint32_t seed = 0;
  long long first_perfect = -1;  // examples at the first row with accuracy 1; -1: never
  double best_accuracy = 0.0;    // the best row's accuracy
  double last_accuracy = 0.0;    // the last row's accuracy
  double last_window = 0.0;      // the last row's mean window; NaN when none closed in it
  bool last_has_window = false;  // whether one did
  double smallest = 0.0;         // smallest window over the run; +inf before the first
};

// The summary of one seed's rows (at least one row).
SeedSummary summarize_rows(std::uint32_t seed, const std::vector<TrainRow>& rows);
// The same, a row at a time: a summary of no rows (first_perfect -1, best
// 0, smallest +inf), then each row in order.
SeedSummary empty_summary(std::uint32_t seed);
void summary_add(SeedSummary* summary, const TrainRow& row);

// What the closing line says of a set of seeds.
struct SweepFigures {
  int seeds = 0;
  int reached = 0;            // seeds with a row at accuracy 1
  double first_median = 0.0;  // median first examples at 1; +inf: never
  double last_median = 0.0;   // median last accuracy
};
SweepFigures sweep_figures(const std::vector<SeedSummary>& seeds);
// The median first examples at 1 as the closing line shows it: "755000",
// or "never".
std::string first_median_text(double first_median);

std::string summary_header();
std::string summary_row(const SeedSummary& seed);
// How many seeds reached accuracy 1, the median of the first examples at 1
// (a seed that never did counts as later than any; the median of an even
// count is the mean of the middle two) and the median last accuracy.
std::string summary_closing(const std::vector<SeedSummary>& seeds);
// Header, a row per seed in the order given, closing line.
std::string summary_table(const std::vector<SeedSummary>& seeds);
