// The settings of a study side by side: a row a setting with what its
// seeds come to, the order that --sort asks for, and the rule that names
// the best of them.
#pragma once

#include <string>
#include <vector>

#include "train/runs/summary.h"

// What one setting's seeds come to, for its row of the table.
struct SettingFigures {
  std::string name;  // the setting's label
  SweepFigures sweep;
  double smallest_median = 0.0;  // median smallest window; +inf: none, NaN: not known
  double end_median = 0.0;       // median end of run; NaN when a seed's is not known
};

// The medians of the smallest windows and of the ends of run (ends[k] the
// end of seeds[k], NaN when not known) beside the figures of the closing
// line.
SettingFigures setting_figures(const std::string& name, const std::vector<SeedSummary>& seeds,
                               const std::vector<double>& ends);

// The rows in the order of a column of --sort (train/cli/values.h; empty:
// as they are): counts and accuracies the largest
// first, the median first at 1 and the windows the smallest first (never
// and "-" last), the setting by its label; ties keep their order.
void sort_settings(const std::string& column, std::vector<SettingFigures>* rows);

// The best setting: the most seeds at accuracy 1, then the earliest median
// first at 1, then the smallest median end of run (one not known after
// any), then the first in the order given. Its place in rows; rows not empty.
size_t best_setting(const std::vector<SettingFigures>& rows);

std::string settings_header();
std::string settings_row(const SettingFigures& row);
// The heading line, the header and a row a setting in the order given.
std::string settings_table(const std::vector<SettingFigures>& rows);
