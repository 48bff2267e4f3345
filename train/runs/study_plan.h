// The plan of a sweep or a study before anything runs: its settings, each
// crossed with every seed, the trainings of this part, the blocks of one
// setting among them, and the line that names it all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "train/cli/options.h"
#include "train/runs/summary.h"

// The trainings of one setting in a study (or its part): tasks first to
// last - 1, their seeds ascending.
struct SettingBlock {
  RunSetting setting;
  size_t first = 0, last = 0;
  std::vector<std::uint32_t> seeds;
};

// What a sweep runs: the settings (a study's, or the one), the trainings
// of this part of them in order, and their blocks of one setting.
struct StudyPlan {
  std::vector<RunSetting> settings;
  std::vector<RunSetting> tasks;
  std::vector<SettingBlock> blocks;
  size_t all_tasks = 0;  // the trainings of every part
  // A part is shown as a study, a block a setting, whatever its lists.
  bool study = false;
};

// The plan of the options, setting the one of a sweep (its first file's,
// when resumed). The settings of a study that cannot run are named on err
// before anything runs; none left is a usage error. Returns the exit
// status.
int plan_study(const TrainOptions& options, const RunSetting& setting, std::FILE* err,
               StudyPlan* plan);

// "3 seeds (1-3)": the seeds of a block.
std::string block_seeds(const SettingBlock& b);

// The lines that name the sweep or the study (and its part) before the
// table, jobs of them at once.
std::string plan_heading(const TrainOptions& options, const RunSetting& setting,
                         const StudyPlan& plan, int jobs);

// The texts around the summary rows of a study: before the first seed of
// each block its setting's name and header, after its last its closing
// line. A sweep has none. The tasks come in order.
class CBlockTexts {
 public:
  explicit CBlockTexts(const StudyPlan& plan) : plan_(plan) {}
  std::string Before(size_t k);
  std::string After(size_t k, const std::vector<SeedSummary>& done) const;

 private:
  const StudyPlan& plan_;
  size_t block_ = 0;  // the block of the task last looked up
};
