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

// The end of a run: the mean of the mean windows of the rows in the last
// tenth of its planned rows (of 100 rows the last 10, of 11 the last 2),
// gathered a row at a time. The smallest window can look good for a seed
// that failed; the end says where the run came to.
class RunEnd {
 public:
  // The run is made for planned examples, a row every report; seen: the
  // examples of its rows before the next. The end is known when no row of
  // the last tenth came before. A new plan (a run resumed for more
  // examples) starts the count again.
  void Plan(long long planned, long long report, long long seen);
  // The row after those seen; rows before the last tenth count nothing.
  void Add(const TrainRow& row);
  // The end; NaN when not known, not planned or no window closed in it.
  double Value() const;
  // Where the last tenth begins: the rows after so many examples; -1
  // before a plan.
  long long From() const { return from_; }

 private:
  long long from_ = -1;
  double sum_ = 0.0;
  long long rows_ = 0;
  bool known_ = false;
};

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
