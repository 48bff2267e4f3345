#include "train/runs/summarize.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/parsed_arguments.h"
#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/svg_parts.h"
#include "train/runs/run.h"
#include "train/runs/settings_table.h"
#include "train/runs/sweep.h"

namespace {
// The seeds of a setting, ascending, and their summaries.
void seeds_of(const SettingRuns& setting, std::vector<std::uint32_t>* numbers,
              std::vector<SeedSummary>* summaries) {
  // The map yields the seeds in ascending order. Both vectors grow in step, so an index means the
  // same seed in each; callers pass them empty.
  for (const auto& [seed, run] : setting.runs) {
    numbers->push_back(seed);
    summaries->push_back(run.summary);
  }
}

std::vector<SeedCurve> curves_of(const SettingRuns& setting) {
  std::vector<SeedCurve> curves;
  for (const auto& [seed, run] : setting.runs) curves.emplace_back(seed, run.curve.Points());
  return curves;
}

// A line for every seed of the setting whose rows stop before the
// examples its run was made for: a run cut off is not a whole one.
std::string short_runs(const SettingRuns& setting) {
  std::string text;
  for (const auto& [seed, run] : setting.runs)
    if (run.Short())
      text += format("# warning: seed %u stops at %lld of its %lld planned examples\n", seed,
                     run.last_examples, run.planned);
  return text;
}

// The best setting's line, and the command that runs it on as many seeds
// again, those after the largest seed of the files (held out from them).
std::string best_lines(const SettingRuns& best, const std::string& label) {
  std::string text = "# best setting: " + label + "\n";
  if (!best.recorded) return text;
  const RunSetting& s = best.setting;
  const unsigned long long count = best.runs.size();
  const unsigned long long first = static_cast<unsigned long long>(best.runs.rbegin()->first) + 1;
  std::string seeds = "LIST";  // past the last seed there is no room: the user's choice
  if (first + count - 1 <= 4294967295ULL)
    seeds = count == 1 ? std::to_string(first)
                       : std::to_string(first) + "-" + std::to_string(first + count - 1);
  text += std::string("# to validate it: rtrl-train --method ") + learning_rule_name(s.method) +
          " --rate " + rate_text(s.rate) +
          format(" --hidden %d --ring %d --report %lld", s.hidden, s.ring, s.report);
  if (s.task != kDefaultTask) text += std::string(" --task ") + task_name(s.task);
  if (s.truncation != 1) text += format(" --truncation %d", s.truncation);
  if (best.MostPlanned() > 0) text += format(" --examples %lld", best.MostPlanned());
  return text + " --seeds " + seeds + "\n";
}

std::vector<double> ends_of(const SettingRuns& setting) {
  std::vector<double> ends;
  for (const auto& [seed, run] : setting.runs) ends.push_back(run.End());
  return ends;
}

}  // namespace

int run_summarize(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* in) {
  const ExitCleanupJob job("summarizing");
  // An output that is also an input would overwrite it, whatever its name:
  // a usage error before anything is read or written.
  if (overwritten_input(options.files, options, out, err, in)) return kExitUsage;

  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  CurveReader reader(!options.svg.empty());
  for (const std::string& path : options.files) {
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : path;
    std::FILE* f = standard_input ? in : std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      std::fprintf(err, "rtrl-train: cannot read '%s': %s\n", name.c_str(), std::strerror(errno));
      return kExitFile;
    }
    errno = 0;
    const std::string error = reader.Read(f, name);
    if (!standard_input) std::fclose(f);
    if (!error.empty()) return report_failure(err, error);
  }
  if (reader.empty()) {
    std::fprintf(err, "rtrl-train: no rows in the files named\n");
    return kExitFile;
  }

  const std::vector<SettingRuns>& settings = reader.settings();
  const std::string files = count_text(static_cast<long long>(options.files.size()), "file");
  std::string text, title;
  std::vector<std::string> panels;
  std::vector<SettingFigures> rows;
  for (const SettingRuns& setting : settings) {
    const std::string label = setting.Label();
    std::vector<std::uint32_t> numbers;
    std::vector<SeedSummary> summaries;
    seeds_of(setting, &numbers, &summaries);
    const std::string seeds = count_text(static_cast<long long>(numbers.size()), "seed");
    if (settings.size() == 1) {
      text += "# summary of " + seeds + " (" + seed_list_text(numbers) + ") from " + files + "; " +
              label + "\n";
      title = "rtrl-train --summarize: " + seeds + " from " + files + "; " + label;
    } else {
      if (text.empty())
        text = "# summary of " + count_text(static_cast<long long>(settings.size()), "setting") +
               " from " + files + "\n";
      text += "# " + label + ": " + seeds + " (" + seed_list_text(numbers) + ") from " +
              count_text(setting.files, "file") + "\n";
      title = "rtrl-train --summarize: " + label + ": " + seeds + " from " +
              count_text(setting.files, "file");
    }
    text += summary_table(summaries) + short_runs(setting);
    rows.push_back(setting_figures(label, summaries, ends_of(setting)));
    if (!options.svg.empty()) panels.push_back(svg_sweep_document(curves_of(setting), title));
  }
  if (settings.size() > 1) {
    const size_t best = best_setting(rows);
    const std::string lines = best_lines(settings[best], rows[best].name);
    sort_settings(options.sort, &rows);
    text += settings_table(rows) + lines;
  }
  std::fputs(text.c_str(), outputs.table);
  const std::string written = stream_error(outputs.table, outputs.table_name);
  if (!written.empty()) return report_failure(err, written);

  if (outputs.svg) {
    // One panel is the whole chart; more stand side by side in one document.
    const std::string error =
        outputs.svg->Commit(panels.size() == 1 ? panels.front() : stacked_svg(panels));
    if (!error.empty()) return report_failure(err, error);
  }
  return kExitOk;
}
