#include "train/runs/settings_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "train/core/format.h"

SettingFigures setting_figures(const std::string& name, const std::vector<SeedSummary>& seeds,
                               const std::vector<double>& ends) {
  SettingFigures row;
  row.name = name;
  row.sweep = sweep_figures(seeds);
  std::vector<double> smallest, known_ends;
  for (const SeedSummary& s : seeds) smallest.push_back(s.smallest);
  bool every_end = !ends.empty();
  for (const double e : ends) {
    every_end = every_end && !std::isnan(e);
    known_ends.push_back(e);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  row.smallest_median = smallest.empty() ? nan : median(smallest);
  row.end_median = every_end ? median(known_ends) : nan;
  return row;
}

namespace {
// A window figure for ordering: "-" (none, or not known) after any figure.
double window_key(double value) {
  return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
}
}  // namespace

void sort_settings(const std::string& column, std::vector<SettingFigures>* rows) {
  auto by = [&](auto key) {
    std::stable_sort(rows->begin(), rows->end(),
                     [&](const SettingFigures& a, const SettingFigures& b) { return key(a, b); });
  };
  if (column == "seeds")
    by([](const SettingFigures& a, const SettingFigures& b) {
      return a.sweep.seeds > b.sweep.seeds;
    });
  if (column == "reached")
    by([](const SettingFigures& a, const SettingFigures& b) {
      return a.sweep.reached > b.sweep.reached;
    });
  if (column == "first")
    by([](const SettingFigures& a, const SettingFigures& b) {
      return a.sweep.first_median < b.sweep.first_median;
    });
  if (column == "last")
    by([](const SettingFigures& a, const SettingFigures& b) {
      return a.sweep.last_median > b.sweep.last_median;
    });
  if (column == "smallest")
    by([](const SettingFigures& a, const SettingFigures& b) {
      return window_key(a.smallest_median) < window_key(b.smallest_median);
    });
  if (column == "end")
    by([](const SettingFigures& a, const SettingFigures& b) {
      return window_key(a.end_median) < window_key(b.end_median);
    });
  if (column == "setting")
    by([](const SettingFigures& a, const SettingFigures& b) { return a.name < b.name; });
}

size_t best_setting(const std::vector<SettingFigures>& rows) {
  size_t best = 0;
  for (size_t k = 1; k < rows.size(); ++k) {
    const SettingFigures& a = rows[k];
    const SettingFigures& b = rows[best];
    const bool better = a.sweep.reached != b.sweep.reached ? a.sweep.reached > b.sweep.reached
                        : a.sweep.first_median != b.sweep.first_median
                            ? a.sweep.first_median < b.sweep.first_median
                            : window_key(a.end_median) < window_key(b.end_median);
    if (better) best = k;
  }
  return best;
}

namespace {
std::string window_text(double value, int width) {
  if (!std::isfinite(value)) return format("%*s", width, "-");
  return format("%*.6g", width, value);
}
}  // namespace

std::string settings_header() {
  return "#   seeds  reached 1  median first at 1  median last accuracy  median smallest  "
         "median end  setting\n";
}

std::string settings_row(const SettingFigures& row) {
  const SweepFigures& f = row.sweep;
  return format("%9d%11d%19s%22.4f", f.seeds, f.reached, first_median_text(f.first_median).c_str(),
                f.last_median) +
         window_text(row.smallest_median, 17) + window_text(row.end_median, 12) + "  " + row.name +
         "\n";
}

std::string settings_table(const std::vector<SettingFigures>& rows) {
  std::string text = "# the settings side by side\n" + settings_header();
  for (const SettingFigures& row : rows) text += settings_row(row);
  return text;
}
