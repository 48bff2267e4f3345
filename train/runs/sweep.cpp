#include "train/runs/sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "network/thread_team.h"
#include "process/parsed_arguments.h"
#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/csv.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_parts.h"
#include "train/output/sweep_chart.h"
#include "train/runs/checkpoint.h"
#include "train/runs/run.h"
#include "train/runs/settings_table.h"
#include "train/runs/study.h"
#include "train/runs/summary.h"
#include "train/runs/sweep_seeds.h"

std::string seed_list_text(const std::vector<std::uint32_t>& seeds) {
  std::string text;
  for (size_t k = 0; k < seeds.size();) {
    size_t end = k;  // the last seed of a run of consecutive ones
    while (end + 1 < seeds.size() && seeds[end + 1] == seeds[end] + 1) ++end;
    if (!text.empty()) text += ",";
    text += std::to_string(seeds[k]);
    if (end > k) text += "-" + std::to_string(seeds[end]);
    k = end + 1;
  }
  return text;
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The first seed's file gives the sweep's setting, read and checked before
// any training starts; each other seed's file is read when its training
// takes it (CSweepSeeds), so that the files in memory are no more than the
// jobs. Each is read once, so a file changed after its reading changes
// nothing.
int read_first_file(const TrainOptions& options, std::FILE* out, std::FILE* err,
                    RunSetting* setting, Checkpoint* first, long long* trained) {
  const std::vector<std::uint32_t>& seeds = options.seeds;
  std::vector<std::string> files;
  for (const std::uint32_t seed : seeds)
    files.push_back(seed_checkpoint_path(options.resume, seed));
  if (overwritten_input(files, options, out, err)) return kExitUsage;
  return read_resume(files[0], options, &seeds[0], nullptr, first, setting, trained, err);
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
  const std::string caption = "right answers per pair of addends, the last " +
                              last_examples_text(std::min(setting.examples, setting.report)) +
                              " of every seed";
  return stacked_svg(svg_sweep_document(curves, title), sums_grid_svg(sweep.pooled, 800, caption));
}

// The trainings of one setting in a study (or its part): tasks first to
// last - 1, their seeds ascending.
struct SettingBlock {
  RunSetting setting;
  size_t first = 0, last = 0;
  std::vector<std::uint32_t> seeds;
};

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

std::string block_seeds(const SettingBlock& b) {
  return count_text(static_cast<long long>(b.seeds.size()), "seed") + " (" +
         seed_list_text(b.seeds) + ")";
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

// The text printed before and after the summary row of task k: a study's
// block of a setting, its name and header before its first seed, its
// closing line after its last.
using TaskText = std::function<std::string(size_t k, const std::vector<SeedSummary>& done)>;

// Waits for the seeds in turn: their summary rows on the table and their
// CSV rows into the file in ascending order, the progress line between.
// Returns an empty string, or what failed.
// kept: what the notice of a signal says of the CSV file once so many
// trainings are in it; null: a signal keeps nothing of it.
std::string collect_seeds(CSweepSeeds& sweep, const RunOutputs& outputs, ProgressLine& line,
                          long long total, const TaskText& before, const TaskText& after,
                          const std::function<std::string(size_t)>& kept,
                          std::vector<SeedSummary>* summaries, bool* csv_failed) {
  const size_t n = sweep.results.size();
  const Clock::time_point start = Clock::now();
  for (;;) {
    std::vector<SeedSummary> ready;
    std::string error;
    {
      std::unique_lock<std::mutex> hold(sweep.mutex);
      if (sweep.printed >= n) return std::string();
      sweep.finished.wait_for(hold, std::chrono::milliseconds(250), [&] {
        return sweep.results[sweep.printed].done || !sweep.spill_error.empty();
      });
      error = sweep.spill_error;
      // The rows of the seeds ready go into the CSV file in order, under
      // the lock that a seed's save takes for the file.
      for (; error.empty() && sweep.printed < n && sweep.results[sweep.printed].done;
           ++sweep.printed) {
        SeedResult& result = sweep.results[sweep.printed];
        ready.push_back(result.summary);
        if (outputs.csv) {
          // A signal finds the file with every seed's rows whole or none.
          if (kept) exit_cleanup_save_begin();
          error = result.csv->CopyTo(outputs.csv.get());
          if (error.empty() && kept) error = outputs.csv->KeepOnSignal(kept(sweep.printed + 1));
          if (kept) exit_cleanup_save_end();
          *csv_failed = !error.empty();
          result.csv.reset();
        }
      }
    }
    if (!error.empty()) return error;
    if (!ready.empty()) {
      line.Clear();
      std::string text;
      for (const SeedSummary& s : ready) {
        const size_t k = summaries->size();
        text += before(k, *summaries);
        summaries->push_back(s);
        text += summary_row(s) + after(k, *summaries);
      }
      std::fputs(text.c_str(), outputs.table);
      error = stream_error(outputs.table, outputs.table_name);
      if (!error.empty()) return error;
    }
    if (summaries->size() < n) {
      std::vector<double> running;
      for (const auto& w : sweep.windows)
        if (!std::isnan(w.load())) running.push_back(w.load());
      line.Draw(sweep.trained, total, seconds_between(start, Clock::now()),
                running.empty() ? std::numeric_limits<double>::quiet_NaN() : median(running));
    }
  }
}

}  // namespace

int run_sweep(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              RunSetting* best) {
  const size_t n_seeds = options.seeds.size();
  RunSetting setting = options;
  long long first_trained = 0;  // what the first seed's file had trained already
  Checkpoint first;
  if (!options.resume.empty()) {
    const int read = read_first_file(options, out, err, &setting, &first, &first_trained);
    if (read != kExitOk) return read;
  }
  // A study's settings, each crossed with every seed; those that cannot
  // run are named before anything runs.
  std::vector<std::string> left_out;
  const std::vector<RunSetting> settings =
      options.Study() ? study_settings(options, &left_out) : std::vector<RunSetting>{setting};
  for (const std::string& line : left_out) std::fputs(line.c_str(), err);
  if (settings.empty()) {
    std::fputs(usage_error_text("rtrl-train", "no setting of the lists can run").c_str(), err);
    return kExitUsage;
  }
  std::vector<RunSetting> tasks;
  std::vector<size_t> owner;  // the setting of each task
  for (size_t s = 0; s < settings.size(); ++s)
    for (const std::uint32_t seed : options.seeds) {
      tasks.push_back(settings[s]);
      tasks.back().seed = seed;
      owner.push_back(s);
    }
  const size_t all_tasks = tasks.size();
  if (options.parts > 0) {
    size_t first_task = 0, last_task = 0;
    part_range(tasks, options.part, options.parts, &first_task, &last_task);
    tasks = std::vector<RunSetting>(tasks.begin() + first_task, tasks.begin() + last_task);
    owner = std::vector<size_t>(owner.begin() + first_task, owner.begin() + last_task);
  }
  const std::vector<SettingBlock> blocks = blocks_of(tasks, owner);
  const size_t n = tasks.size();
  // A part is shown as a study, a block a setting, whatever its lists.
  const bool study = options.Study() || options.parts > 0;
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  auto fail = [&](const std::string& error) { return report_failure(err, error); };
  // Each seed's checkpoint is written whole when its seed saves; a path
  // that cannot be written fails here, before the work, as a run's does.
  for (const RunSetting& task : tasks) {
    if (options.save.empty()) break;
    AtomicFile probe(task_checkpoint_path(options.save, task, task.seed, options.Study()), out,
                     err);
    const std::string error = probe.Open();
    if (!error.empty()) return fail(error);
  }

  const int jobs = static_cast<int>(std::min<size_t>(
      std::max<size_t>(n, 1),
      static_cast<size_t>(options.jobs > 0 ? options.jobs
                                           : std::max(1, usable_cores() / options.threads))));
  std::string heading =
      study ? format("# study of %s crossed with %s (%s), %s, %d at once\n",
                     count_text(static_cast<long long>(settings.size()), "setting").c_str(),
                     count_text(static_cast<long long>(n_seeds), "seed").c_str(),
                     seed_list_text(options.seeds).c_str(),
                     count_text(static_cast<long long>(all_tasks), "training").c_str(), jobs)
            : sweep_heading(options, setting, jobs);
  if (options.parts > 0)
    heading = format("# part %d of %d: %s of them\n", options.part, options.parts,
                     count_text(static_cast<long long>(n), "training").c_str())
                  .insert(0, heading);
  // The CSV rows go into the file seed by seed in ascending order, as soon as
  // the seeds before have gone; until then each seed's rows wait in a RowSpill.
  CSweepSeeds sweep(options, tasks, outputs.csv.get(), outputs.svg != nullptr, jobs,
                    options.resume.empty() ? nullptr : &first);
  std::string error = sweep.StartCsv();
  if (!error.empty()) return fail(error);
  std::fputs(heading.c_str(), outputs.table);
  error = stream_error(outputs.table, outputs.table_name);
  if (!error.empty()) return fail(error);
  std::vector<std::thread> threads;
  // Each job's team of threads, made once for all its seeds.
  for (int job = 0; job < jobs; ++job)
    threads.emplace_back([&sweep, &options, job] {
      CThreadTeam team(options.threads);
      const CThreadTeamScope shared(&team);
      sweep.Work(job);
    });
  ProgressLine line(progress);
  std::vector<SeedSummary> summaries;
  // The progress line's total counts every seed's file as trained as far
  // as the first's (the files of one save are), before they are read.
  // The block of task k's setting, looked up as the tasks come in order.
  size_t block = 0;
  const TaskText before = [&](size_t k, const std::vector<SeedSummary>&) {
    if (!study) return std::string();
    while (blocks[block].last <= k) ++block;
    if (blocks[block].first != k) return std::string();
    return "# " + setting_label(tasks[k]) + ": " + block_seeds(blocks[block]) + "\n" +
           summary_header();
  };
  const TaskText after = [&](size_t k, const std::vector<SeedSummary>& done) {
    if (!study || blocks[block].last != k + 1) return std::string();
    return summary_closing(
        std::vector<SeedSummary>(done.begin() + blocks[block].first, done.end()));
  };
  // Without saves, a signal keeps the CSV file of the trainings finished,
  // each whole, and says which are in it; with saves, the files of the last
  // save are kept, the rows and the checkpoints of one example.
  std::function<std::string(size_t)> kept;
  bool csv_failed = false;
  if (options.save_every == 0 && outputs.csv && !outputs.csv->InPlace())
    kept = [&](size_t done) {
      std::string text = "; '" + options.csv + "' holds the rows of ";
      if (study)
        return text + format("the first %zu of the %zu trainings, each whole", done, n) +
               (done < n ? "; the rest are not in it\n" : "\n");
      const std::vector<std::uint32_t> in(options.seeds.begin(), options.seeds.begin() + done),
          out(options.seeds.begin() + done, options.seeds.end());
      text += (in.size() == 1 ? "seed " : "seeds ") + seed_list_text(in) + ", each whole";
      if (!out.empty())
        text += std::string("; ") + (out.size() == 1 ? "seed " : "seeds ") + seed_list_text(out) +
                (out.size() == 1 ? " is" : " are") + " not in it";
      return text + "\n";
    };
  error = collect_seeds(sweep, outputs, line,
                        (setting.examples - first_trained) * static_cast<long long>(n), before,
                        after, kept, &summaries, &csv_failed);
  if (!error.empty()) sweep.Cancel();
  for (std::thread& t : threads) t.join();
  line.Clear();
  // After a failure, the CSV file keeps the trainings that finished, in
  // order and each whole, and a line says which are in it.
  auto keep_finished = [&] {
    if (!kept || !outputs.csv || csv_failed) return;
    std::string problem;
    for (; problem.empty() && sweep.printed < n && sweep.results[sweep.printed].done;
         ++sweep.printed) {
      problem = sweep.results[sweep.printed].csv->CopyTo(outputs.csv.get());
      sweep.results[sweep.printed].csv.reset();
    }
    if (!problem.empty() || sweep.printed == 0 || !outputs.csv->Commit().empty()) return;
    std::fputs(("rtrl-train: " + kept(sweep.printed).substr(2)).c_str(), err);
    std::fflush(err);
  };
  if (!sweep.failure_text.empty()) {
    // A seed's file that cannot be read or contradicts the first's.
    std::fputs(sweep.failure_text.c_str(), err);
    std::fflush(err);
    keep_finished();
    return sweep.failure_status;
  }
  if (!error.empty()) {
    const int status = fail(error);
    keep_finished();
    return status;
  }
  if (study && blocks.empty()) {
    std::fputs("# this part holds no training\n", outputs.table);
  } else if (study) {
    std::vector<SettingFigures> rows;
    for (const SettingBlock& b : blocks) {
      std::vector<SeedSummary> seeds(summaries.begin() + b.first, summaries.begin() + b.last);
      std::vector<double> ends;
      for (size_t k = b.first; k < b.last; ++k) ends.push_back(sweep.results[k].end);
      rows.push_back(setting_figures(setting_label(b.setting), seeds, ends));
    }
    // The best is chosen in the order of the settings, whatever --sort.
    const size_t chosen = best_setting(rows);
    if (best != nullptr) *best = blocks[chosen].setting;
    const std::string best_line = "# best setting: " + rows[chosen].name + "\n";
    sort_settings(options.sort, &rows);
    std::fputs((settings_table(rows) + best_line).c_str(), outputs.table);
  } else {
    if (best != nullptr) *best = setting;
    std::fputs(summary_closing(summaries).c_str(), outputs.table);
  }
  error = stream_error(outputs.table, outputs.table_name);
  if (error.empty() && outputs.csv) error = outputs.csv->Commit();
  if (error.empty() && outputs.svg)
    error = outputs.svg->Commit(study ? study_picture(blocks, sweep)
                                      : sweep_picture(options, setting, sweep));
  if (!error.empty()) return fail(error);
  return kExitOk;
}

std::string validation_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= base) dot = path.size();
  return path.substr(0, dot) + "-validation" + path.substr(dot);
}

int run_study(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress) {
  RunSetting best;
  const int status = run_sweep(options, out, err, progress, &best);
  if (status != kExitOk || options.validate.empty()) return status;
  // The best setting alone on the held-out seeds, its files beside the
  // search's; the search's are in place already.
  TrainOptions held_out = options;
  static_cast<RunSetting&>(held_out) = best;
  held_out.methods.clear();
  held_out.rates.clear();
  held_out.hiddens.clear();
  held_out.rings.clear();
  held_out.seeds = options.validate;
  held_out.validate.clear();
  if (!options.csv.empty()) held_out.csv = validation_path(options.csv);
  if (!options.svg.empty()) held_out.svg = validation_path(options.svg);
  if (!options.save.empty()) held_out.save = validation_path(options.save);
  // Neither file is standard output (the options see to it): the table is.
  std::fprintf(out, "# validation of the best setting on %s (%s)\n",
               count_text(static_cast<long long>(held_out.seeds.size()), "held-out seed").c_str(),
               seed_list_text(held_out.seeds).c_str());
  const std::string error = stream_error(out, "standard output");
  if (!error.empty()) return report_failure(err, error);
  return run_sweep(held_out, out, err, progress);
}
