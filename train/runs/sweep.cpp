#include "train/runs/sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/output/csv.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_parts.h"
#include "train/output/sweep_chart.h"
#include "train/runs/checkpoint.h"
#include "train/runs/run.h"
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

// Waits for the seeds in turn: their summary rows on the table and their
// CSV rows into the file in ascending order, the progress line between.
// Returns an empty string, or what failed.
std::string collect_seeds(CSweepSeeds& sweep, const RunOutputs& outputs, ProgressLine& line,
                          long long total, std::vector<SeedSummary>* summaries) {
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
          error = result.csv->CopyTo(outputs.csv.get());
          result.csv.reset();
        }
      }
    }
    if (!error.empty()) return error;
    if (!ready.empty()) {
      line.Clear();
      for (const SeedSummary& s : ready) std::fputs(summary_row(s).c_str(), outputs.table);
      error = stream_error(outputs.table, outputs.table_name);
      if (!error.empty()) return error;
      summaries->insert(summaries->end(), ready.begin(), ready.end());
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

int run_sweep(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress) {
  const size_t n = options.seeds.size();
  RunSetting setting = options;
  long long first_trained = 0;  // what the first seed's file had trained already
  Checkpoint first;
  if (!options.resume.empty()) {
    const int read = read_first_file(options, out, err, &setting, &first, &first_trained);
    if (read != kExitOk) return read;
  }
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  auto fail = [&](const std::string& error) { return report_failure(err, error); };
  // Each seed's checkpoint is written whole when its seed saves; a path
  // that cannot be written fails here, before the work, as a run's does.
  for (const std::uint32_t seed : options.seeds) {
    if (options.save.empty()) break;
    AtomicFile probe(seed_checkpoint_path(options.save, seed), out, err);
    const std::string error = probe.Open();
    if (!error.empty()) return fail(error);
  }

  const int jobs = static_cast<int>(
      std::min<size_t>(n, static_cast<size_t>(options.jobs > 0 ? options.jobs : usable_cores())));
  std::fputs(sweep_heading(options, setting, jobs).c_str(), outputs.table);
  std::string error = stream_error(outputs.table, outputs.table_name);
  if (!error.empty()) return fail(error);
  // The CSV rows go into the file seed by seed in ascending order, as soon as
  // the seeds before have gone; until then each seed's rows wait in a RowSpill.
  if (outputs.csv) {
    error = outputs.csv->Write(csv_header());
    if (!error.empty()) return fail(error);
  }

  CSweepSeeds sweep(options, setting, outputs.csv.get(), outputs.svg != nullptr, jobs,
                    options.resume.empty() ? nullptr : &first);
  std::vector<std::thread> threads;
  for (int job = 0; job < jobs; ++job) threads.emplace_back([&sweep, job] { sweep.Work(job); });
  ProgressLine line(progress);
  std::vector<SeedSummary> summaries;
  // The progress line's total counts every seed's file as trained as far
  // as the first's (the files of one save are), before they are read.
  error = collect_seeds(sweep, outputs, line,
                        (setting.examples - first_trained) * static_cast<long long>(n), &summaries);
  if (!error.empty()) sweep.Cancel();
  for (std::thread& t : threads) t.join();
  line.Clear();
  if (!sweep.failure_text.empty()) {
    // A seed's file that cannot be read or contradicts the first's.
    std::fputs(sweep.failure_text.c_str(), err);
    std::fflush(err);
    return sweep.failure_status;
  }
  if (!error.empty()) return fail(error);
  std::fputs(summary_closing(summaries).c_str(), outputs.table);
  error = stream_error(outputs.table, outputs.table_name);
  if (error.empty() && outputs.csv) error = outputs.csv->Commit();
  if (error.empty() && outputs.svg)
    error = outputs.svg->Commit(sweep_picture(options, setting, sweep));
  if (!error.empty()) return fail(error);
  return kExitOk;
}
