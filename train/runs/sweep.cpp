#include "train/runs/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/files/row_spill.h"
#include "train/output/csv.h"
#include "train/output/format.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_parts.h"
#include "train/output/sweep_chart.h"
#include "train/runs/run.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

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

// Examples a training runs between two looks at the cancel flag: about the
// work of 64 examples of 16 hidden units (an example costs the fourth power
// of the hidden units), at least one.
long long examples_between_looks(int hidden) {
  const double n = 64.0 * std::pow(16.0 / hidden, 4);
  return n >= 64 ? 64 : n <= 1 ? 1 : static_cast<long long>(n);
}

// What one seed's training leaves: its summary, and what the files need.
struct SeedResult {
  SeedSummary summary;
  std::unique_ptr<RowSpill> csv;     // its CSV rows, when a CSV file is written
  std::vector<AccuracyPoint> curve;  // its chart points, when an SVG file is written
  bool done = false;
};

}  // namespace

int run_sweep(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress) {
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  const std::unique_ptr<AtomicFile>& csv_file = outputs.csv;
  const std::unique_ptr<AtomicFile>& svg_file = outputs.svg;
  std::FILE* table = outputs.table;  // out, unless a file takes standard output
  auto fail = [&](const std::string& error) { return report_failure(err, error); };

  const std::vector<std::uint32_t>& seeds = options.seeds;
  const size_t n = seeds.size();
  const int jobs = static_cast<int>(
      std::min<size_t>(n, static_cast<size_t>(options.jobs > 0 ? options.jobs : usable_cores())));
  const std::string setting = setting_text(options);
  std::fprintf(table,
               "# sweep of %zu seeds (%s), %lld examples each, %d hidden units%s, a row every "
               "%lld examples, %d at once\n",
               n, seed_list_text(seeds).c_str(), options.examples, options.hidden, setting.c_str(),
               options.report, jobs);
  std::fputs(summary_header().c_str(), table);
  std::string error = stream_error(table, outputs.table_name);
  if (!error.empty()) return fail(error);
  // The CSV rows go into the file seed by seed in ascending order, as soon as
  // the seeds before have gone; until then each seed's rows wait in a RowSpill.
  const std::string spill_directory = csv_file ? csv_file->ScratchDirectory() : std::string();
  if (csv_file) {
    error = csv_file->Write(csv_header());
    if (!error.empty()) return fail(error);
  }

  std::vector<SeedResult> results(n);
  SumsGrid pooled;  // the last examples of every seed, for the SVG file
  std::atomic<size_t> next_seed{0};
  std::atomic<long long> trained{0};
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  std::condition_variable finished;
  std::string spill_error;  // the first failure to keep a seed's rows; under mutex
  // The last complete window of the training on each thread; NaN: none.
  std::vector<std::atomic<double>> windows(static_cast<size_t>(jobs));
  for (auto& w : windows) w = std::numeric_limits<double>::quiet_NaN();
  const long long look_every = examples_between_looks(options.hidden);
  const std::string csv_fields = csv_setting(options);

  auto work = [&](int job) {
    for (;;) {
      const size_t k = next_seed.fetch_add(1);
      if (k >= n || cancel) return;
      Trainer trainer(train_setting(options), seeds[k]);
      trainer.CountSumsFrom(std::max(0LL, options.examples - options.report));
      SeedSummary summary = empty_summary(seeds[k]);
      std::unique_ptr<RowSpill> csv(csv_file ? new RowSpill(spill_directory) : nullptr);
      SeedCurvePoints curve;
      while (trainer.examples() < options.examples) {
        const long long row_end = std::min(options.examples, trainer.examples() + options.report);
        while (trainer.examples() < row_end) {
          const long long count = std::min(look_every, row_end - trainer.examples());
          trainer.Train(count);
          trained += count;
          exit_cleanup_count(count);
          if (trainer.examples() >= kWindow) windows[job] = trainer.stats().lasterr;
          if (cancel) return;
        }
        const TrainRow row = trainer.TakeRow();
        summary_add(&summary, row);
        if (csv) {
          const std::string spilled = csv->Add(csv_row(seeds[k], row, csv_fields));
          if (!spilled.empty()) {
            std::lock_guard<std::mutex> hold(mutex);
            if (spill_error.empty()) spill_error = spilled;
            cancel = true;
            finished.notify_one();
            return;
          }
        }
        if (svg_file) curve.Add(accuracy_point(row));
      }
      windows[job] = std::numeric_limits<double>::quiet_NaN();
      {
        std::lock_guard<std::mutex> hold(mutex);
        results[k].summary = summary;
        results[k].csv = std::move(csv);
        results[k].curve = curve.Points();
        if (svg_file) pooled.Add(trainer.sums());
        results[k].done = true;
      }
      finished.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (int job = 0; job < jobs; ++job) threads.emplace_back(work, job);

  ProgressLine line(progress);
  const Clock::time_point start = Clock::now();
  const long long total = options.examples * static_cast<long long>(n);
  auto end_threads = [&] {
    cancel = true;
    for (std::thread& t : threads) t.join();
    line.Clear();
  };
  std::vector<SeedSummary> summaries;
  size_t printed = 0;
  while (printed < n) {
    std::vector<SeedSummary> ready;
    std::vector<std::unique_ptr<RowSpill>> rows;  // of the seeds ready, in order
    {
      std::unique_lock<std::mutex> hold(mutex);
      finished.wait_for(hold, std::chrono::milliseconds(250),
                        [&] { return results[printed].done || !spill_error.empty(); });
      error = spill_error;
      for (; printed < n && results[printed].done; ++printed) {
        ready.push_back(results[printed].summary);
        rows.push_back(std::move(results[printed].csv));
      }
    }
    if (!error.empty()) {
      end_threads();
      return fail(error);
    }
    if (!ready.empty()) {
      line.Clear();
      for (const SeedSummary& s : ready) std::fputs(summary_row(s).c_str(), table);
      error = stream_error(table, outputs.table_name);
      for (size_t r = 0; r < rows.size() && error.empty() && csv_file; ++r)
        error = rows[r]->CopyTo(csv_file.get());
      if (!error.empty()) {
        end_threads();
        return fail(error);
      }
      summaries.insert(summaries.end(), ready.begin(), ready.end());
    }
    if (progress != nullptr && printed < n) {
      std::vector<double> running;
      for (const auto& w : windows)
        if (!std::isnan(w.load())) running.push_back(w.load());
      line.Draw(trained, total, seconds_between(start, Clock::now()),
                running.empty() ? std::numeric_limits<double>::quiet_NaN() : median(running));
    }
  }
  for (std::thread& t : threads) t.join();
  line.Clear();
  std::fputs(summary_closing(summaries).c_str(), table);
  error = stream_error(table, outputs.table_name);
  if (!error.empty()) return fail(error);

  if (csv_file) {
    error = csv_file->Commit();
    if (!error.empty()) return fail(error);
  }
  if (svg_file) {
    std::vector<SeedCurve> curves;
    for (size_t k = 0; k < n; ++k) curves.emplace_back(seeds[k], std::move(results[k].curve));
    const std::string title =
        format("rtrl-train: %zu seeds, %d hidden units%s, a row every %lld examples", n,
               options.hidden, setting.c_str(), options.report);
    const std::string caption =
        format("right answers per pair of addends, the last %lld examples of every seed",
               std::min(options.examples, options.report));
    error = svg_file->Commit(
        stacked_svg(svg_sweep_document(curves, title), sums_grid_svg(pooled, 800, caption)));
    if (!error.empty()) return fail(error);
  }
  return kExitOk;
}
