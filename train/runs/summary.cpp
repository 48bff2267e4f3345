#include "train/runs/summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "train/core/format.h"

SeedSummary empty_summary(std::uint32_t seed) {
  SeedSummary s;
  s.seed = seed;
  s.smallest = std::numeric_limits<double>::infinity();
  return s;
}

void summary_add(SeedSummary* s, const TrainRow& row) {
  // Compared exactly: 0.99996 is printed as 1.0000 but does not count as reaching 1.
  if (s->first_perfect < 0 && row.accuracy == 1.0) s->first_perfect = row.examples;
  s->best_accuracy = std::max(s->best_accuracy, row.accuracy);
  s->last_accuracy = row.accuracy;
  s->last_has_window = row.windows > 0;
  s->last_window = row.mean_window;
  // No minimum is taken, because a row already carries the smallest window of the run so far.
  s->smallest = row.smallest;
}

SeedSummary summarize_rows(std::uint32_t seed, const std::vector<TrainRow>& rows) {
  SeedSummary s = empty_summary(seed);
  for (const TrainRow& row : rows) summary_add(&s, row);
  return s;
}

void RunEnd::Plan(long long planned, long long report, long long seen) {
  const long long rows = planned / report + (planned % report != 0 ? 1 : 0);
  const long long tenth = rows / 10 + (rows % 10 != 0 ? 1 : 0);
  from_ = (rows - tenth) * report;
  known_ = seen <= from_;
  sum_ = 0.0;
  rows_ = 0;
}

void RunEnd::Add(const TrainRow& row) {
  if (from_ < 0 || row.examples <= from_ || row.windows == 0) return;
  sum_ += row.mean_window;
  rows_ += 1;
}

double RunEnd::Value() const {
  return known_ && rows_ > 0 ? sum_ / static_cast<double>(rows_)
                             : std::numeric_limits<double>::quiet_NaN();
}

namespace {
std::string window_cell(bool has, double value, int width) {
  if (!has || value == std::numeric_limits<double>::infinity()) return format("%*s", width, "-");
  return format("%*.6g", width, value);
}
}  // namespace

std::string summary_header() {
  return "#      seed  first at 1  best accuracy  last accuracy  last window    smallest\n";
}

std::string summary_row(const SeedSummary& s) {
  const std::string first =
      s.first_perfect >= 0 ? format("%12lld", s.first_perfect) : format("%12s", "never");
  return format("%11u", s.seed) + first + format("%15.4f%15.4f", s.best_accuracy, s.last_accuracy) +
         window_cell(s.last_has_window, s.last_window, 13) + window_cell(true, s.smallest, 12) +
         "\n";
}

SweepFigures sweep_figures(const std::vector<SeedSummary>& seeds) {
  SweepFigures figures;
  std::vector<double> first, last;
  for (const SeedSummary& s : seeds) {
    figures.reached += s.first_perfect >= 0 ? 1 : 0;
    // Infinity sorts last. If two of four seeds reach 1, at 10000 and 20000, the median is (20000
    // + inf) / 2, which is printed as "never".
    first.push_back(s.first_perfect >= 0 ? static_cast<double>(s.first_perfect)
                                         : std::numeric_limits<double>::infinity());
    last.push_back(s.last_accuracy);
  }
  figures.seeds = static_cast<int>(seeds.size());
  if (!seeds.empty()) {
    figures.first_median = median(first);
    figures.last_median = median(last);
  }
  return figures;
}

std::string first_median_text(double first_median) {
  // Fifteen digits keep large counts whole; plain %g would turn 1250000 into 1.25e+06.
  return std::isfinite(first_median) ? format("%.15g", first_median) : std::string("never");
}

std::string summary_closing(const std::vector<SeedSummary>& seeds) {
  if (seeds.empty()) return "# no seeds\n";
  const SweepFigures f = sweep_figures(seeds);
  return format("# %d of %s reached accuracy 1; median first at 1: ", f.reached,
                count_text(f.seeds, "seed").c_str()) +
         first_median_text(f.first_median) + format("; median last accuracy %.4f\n", f.last_median);
}

std::string summary_table(const std::vector<SeedSummary>& seeds) {
  std::string s = summary_header();
  for (const SeedSummary& seed : seeds) s += summary_row(seed);
  return s + summary_closing(seeds);
}
