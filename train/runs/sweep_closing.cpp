#include "train/runs/sweep_closing.h"

#include <algorithm>

#include "train/core/format.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_parts.h"
#include "train/output/sweep_chart.h"
#include "train/runs/settings_table.h"
#include "train/runs/study.h"

namespace {

// The SVG picture of the sweep: every seed's curve, and the pooled grid.
std::string sweep_picture(const TrainOptions& options, const RunSetting& setting,
                          CSweepSeeds& sweep) {
  const size_t n = options.seeds.size();
  std::vector<SeedCurve> curves;
  for (size_t k = 0; k < n; ++k)
    curves.emplace_back(options.seeds[k], std::move(sweep.results[k].curve));
  const std::string title = "rtrl-train: " + count_text(static_cast<long long>(n), "seed") + ", " +
                            count_text(setting.hidden, "hidden unit") + setting_text(setting) +
                            ", " + row_every_text(setting.report);
  std::vector<std::string> panels = task_grids_svg(
      setting.task, sweep.pooled, 800,
      ", the last " + last_examples_text(std::min(setting.examples, setting.report)) +
          " of every seed");
  panels.insert(panels.begin(), svg_sweep_document(curves, title));
  return stacked_svg(panels);
}

// The picture of a study: a panel a setting, each with its seeds' curves
// and their median.
std::string study_picture(const std::vector<SettingBlock>& blocks, CSweepSeeds& sweep) {
  std::vector<std::string> panels;
  for (const SettingBlock& b : blocks) {
    std::vector<SeedCurve> curves;
    for (size_t k = b.first; k < b.last; ++k)
      curves.emplace_back(sweep.results[k].summary.seed, std::move(sweep.results[k].curve));
    panels.push_back(
        svg_sweep_document(curves, "rtrl-train: " + setting_label(b.setting) + ": " +
                                       count_text(static_cast<long long>(b.seeds.size()), "seed")));
  }
  return panels.size() == 1 ? panels.front() : stacked_svg(panels);
}

}  // namespace

std::string sweep_closing(const TrainOptions& options, const RunSetting& setting,
                          const StudyPlan& plan, const std::vector<SeedSummary>& summaries,
                          const CSweepSeeds& sweep, RunSetting* best) {
  if (!plan.study) {
    if (best != nullptr) *best = setting;
    return summary_closing(summaries);
  }
  if (plan.blocks.empty()) return "# this part holds no training\n";
  std::vector<SettingFigures> rows;
  for (const SettingBlock& b : plan.blocks) {
    std::vector<SeedSummary> seeds(summaries.begin() + b.first, summaries.begin() + b.last);
    std::vector<double> ends;
    for (size_t k = b.first; k < b.last; ++k) ends.push_back(sweep.results[k].end);
    rows.push_back(setting_figures(setting_label(b.setting), seeds, ends));
  }
  // The best is chosen in the order of the settings, whatever --sort.
  const size_t chosen = best_setting(rows);
  if (best != nullptr) *best = plan.blocks[chosen].setting;
  const std::string best_line = "# best setting: " + rows[chosen].name + "\n";
  sort_settings(options.sort, &rows);
  return settings_table(rows) + best_line;
}

std::string sweep_closing_picture(const TrainOptions& options, const RunSetting& setting,
                                  const StudyPlan& plan, CSweepSeeds& sweep) {
  return plan.study ? study_picture(plan.blocks, sweep) : sweep_picture(options, setting, sweep);
}
