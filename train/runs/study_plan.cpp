#include "train/runs/study_plan.h"

#include "process/parsed_arguments.h"
#include "train/core/format.h"
#include "train/runs/checkpoint.h"
#include "train/runs/study.h"
#include "train/runs/summary.h"
#include "train/runs/sweep.h"

namespace {

// The blocks of runs of trainings of one setting, in the order given.
std::vector<SettingBlock> blocks_of(const std::vector<RunSetting>& tasks,
                                    const std::vector<size_t>& owner) {
  std::vector<SettingBlock> blocks;
  for (size_t k = 0; k < tasks.size(); ++k) {
    if (k == 0 || owner[k] != owner[k - 1]) {
      blocks.emplace_back();
      blocks.back().setting = tasks[k];
      blocks.back().first = k;
    }
    blocks.back().last = k + 1;
    blocks.back().seeds.push_back(tasks[k].seed);
  }
  return blocks;
}

// The line that names the sweep, and where it resumed.
std::string sweep_heading(const TrainOptions& options, const RunSetting& setting, int jobs) {
  const std::vector<std::uint32_t>& seeds = options.seeds;
  std::string s =
      format("# sweep of %s (%s), %s each, %s%s, %s, %d at once\n",
             count_text(static_cast<long long>(seeds.size()), "seed").c_str(),
             seed_list_text(seeds).c_str(), count_text(setting.examples, "example").c_str(),
             count_text(setting.hidden, "hidden unit").c_str(), setting_text(setting).c_str(),
             row_every_text(setting.report).c_str(), jobs);
  if (!options.resume.empty())
    s += format("# resumed from one file per seed, '%s' to '%s'\n",
                seed_checkpoint_path(options.resume, seeds.front()).c_str(),
                seed_checkpoint_path(options.resume, seeds.back()).c_str());
  return s + summary_header();
}

}  // namespace

int plan_study(const TrainOptions& options, const RunSetting& setting, std::FILE* err,
               StudyPlan* plan) {
  // A study's settings, each crossed with every seed; those that cannot
  // run are named before anything runs.
  std::vector<std::string> left_out;
  plan->settings =
      options.Study() ? study_settings(options, &left_out) : std::vector<RunSetting>{setting};
  for (const std::string& line : left_out) std::fputs(line.c_str(), err);
  if (plan->settings.empty()) {
    std::fputs(usage_error_text("rtrl-train", "no setting of the lists can run").c_str(), err);
    return kExitUsage;
  }
  std::vector<RunSetting>& tasks = plan->tasks;
  std::vector<size_t> owner;  // the setting of each task
  for (size_t s = 0; s < plan->settings.size(); ++s)
    for (const std::uint32_t seed : options.seeds) {
      tasks.push_back(plan->settings[s]);
      tasks.back().seed = seed;
      owner.push_back(s);
    }
  plan->all_tasks = tasks.size();
  if (options.parts > 0) {
    size_t first_task = 0, last_task = 0;
    part_range(tasks, options.part, options.parts, &first_task, &last_task);
    tasks = std::vector<RunSetting>(tasks.begin() + first_task, tasks.begin() + last_task);
    owner = std::vector<size_t>(owner.begin() + first_task, owner.begin() + last_task);
  }
  plan->blocks = blocks_of(tasks, owner);
  plan->study = options.Study() || options.parts > 0;
  return kExitOk;
}

std::string block_seeds(const SettingBlock& b) {
  return count_text(static_cast<long long>(b.seeds.size()), "seed") + " (" +
         seed_list_text(b.seeds) + ")";
}

std::string plan_heading(const TrainOptions& options, const RunSetting& setting,
                         const StudyPlan& plan, int jobs) {
  std::string heading =
      plan.study
          ? format("# study of %s crossed with %s (%s), %s, %d at once\n",
                   count_text(static_cast<long long>(plan.settings.size()), "setting").c_str(),
                   count_text(static_cast<long long>(options.seeds.size()), "seed").c_str(),
                   seed_list_text(options.seeds).c_str(),
                   count_text(static_cast<long long>(plan.all_tasks), "training").c_str(), jobs)
          : sweep_heading(options, setting, jobs);
  if (options.parts > 0)
    heading = format("# part %d of %d: %s of them\n", options.part, options.parts,
                     count_text(static_cast<long long>(plan.tasks.size()), "training").c_str())
                  .insert(0, heading);
  return heading;
}

std::string CBlockTexts::Before(size_t k) {
  if (!plan_.study) return std::string();
  while (plan_.blocks[block_].last <= k) ++block_;
  if (plan_.blocks[block_].first != k) return std::string();
  return "# " + setting_label(plan_.tasks[k]) + ": " + block_seeds(plan_.blocks[block_]) + "\n" +
         summary_header();
}

std::string CBlockTexts::After(size_t k, const std::vector<SeedSummary>& done) const {
  if (!plan_.study || plan_.blocks[block_].last != k + 1) return std::string();
  return summary_closing(
      std::vector<SeedSummary>(done.begin() + plan_.blocks[block_].first, done.end()));
}
