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

#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/files/exit_cleanup.h"
#include "train/files/row_spill.h"
#include "train/output/csv.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_parts.h"
#include "train/output/sweep_chart.h"
#include "train/runs/checkpoint.h"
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
  size_t saved_bytes = 0;            // of them, those up to its last save
  std::vector<AccuracyPoint> curve;  // its chart points, when an SVG file is written
  bool done = false;
};

}  // namespace

int run_sweep(const TrainOptions& given, std::FILE* out, std::FILE* err, std::FILE* progress) {
  TrainOptions options = given;
  const std::vector<std::uint32_t>& seeds = given.seeds;
  const size_t n = seeds.size();
  long long resumed_examples = 0;  // what the seeds' files had trained already
  // Each seed's file as it was read and checked, until its training takes
  // it: read once, so that a file changed after the check changes nothing.
  std::vector<Checkpoint> resumed(options.resume.empty() ? 0 : n);
  if (!options.resume.empty()) {
    std::vector<std::string> files;
    for (const std::uint32_t seed : seeds)
      files.push_back(seed_checkpoint_path(options.resume, seed));
    if (overwritten_input(files, options, out, err)) return kExitUsage;
    // Every seed's file is read and checked before any training starts;
    // the first gives the setting that the others must share.
    for (size_t k = 0; k < n; ++k) {
      TrainOptions o = options;
      o.seed = seeds[k];
      long long trained_before = 0;
      const int read = read_resume(seed_checkpoint_path(options.resume, seeds[k]), &o, &resumed[k],
                                   err, &trained_before);
      if (read != kExitOk) return read;
      resumed_examples += trained_before;
      if (k == 0) {
        options.hidden = o.hidden;
        options.ring = o.ring;
        options.report = o.report;
        options.examples = o.examples;
        options.method = o.method;
        options.rate = o.rate;
        for (const char* option : {"hidden", "ring", "report", "examples", "method", "rate"})
          options.named.push_back(option);
      }
    }
  }
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  const std::unique_ptr<AtomicFile>& csv_file = outputs.csv;
  const std::unique_ptr<AtomicFile>& svg_file = outputs.svg;
  std::FILE* table = outputs.table;  // out, unless a file takes standard output
  auto fail = [&](const std::string& error) { return report_failure(err, error); };

  const int jobs = static_cast<int>(
      std::min<size_t>(n, static_cast<size_t>(options.jobs > 0 ? options.jobs : usable_cores())));
  const std::string setting = setting_text(options);
  std::fprintf(table, "# sweep of %s (%s), %s each, %s%s, %s, %d at once\n",
               count_text(static_cast<long long>(n), "seed").c_str(), seed_list_text(seeds).c_str(),
               count_text(options.examples, "example").c_str(),
               count_text(options.hidden, "hidden unit").c_str(), setting.c_str(),
               row_every_text(options.report).c_str(), jobs);
  if (!options.resume.empty())
    std::fprintf(table, "# resumed from one file per seed, '%s' to '%s'\n",
                 seed_checkpoint_path(options.resume, seeds[0]).c_str(),
                 seed_checkpoint_path(options.resume, seeds[n - 1]).c_str());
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
  // Guards results, the spills and the CSV file, which a save puts in place.
  std::mutex mutex;
  std::condition_variable finished;
  std::string spill_error;  // the first failure of a training's files; under mutex
  size_t printed = 0;       // seeds whose rows are in the CSV file; under mutex
  // The last complete window of the training on each thread; NaN: none.
  std::vector<std::atomic<double>> windows(static_cast<size_t>(jobs));
  for (auto& w : windows) w = std::numeric_limits<double>::quiet_NaN();
  const long long look_every = examples_between_looks(options.hidden);
  const long long first_counted = std::max(0LL, options.examples - options.report);
  const std::string csv_fields = csv_setting(options);

  auto work = [&](int job) {
    auto failed = [&](const std::string& what) {
      std::lock_guard<std::mutex> hold(mutex);
      if (spill_error.empty()) spill_error = what;
      cancel = true;
      finished.notify_one();
    };
    for (;;) {
      const size_t k = next_seed.fetch_add(1);
      if (k >= n || cancel) return;
      const std::uint32_t seed = seeds[k];
      Trainer trainer(train_setting(options), seed);
      SeedSummary summary = empty_summary(seed);
      SeedCurvePoints curve;
      if (!options.resume.empty()) {
        const std::string path = seed_checkpoint_path(options.resume, seed);
        // This thread's alone from here; its memory goes once the run is back.
        const Checkpoint checkpoint = std::move(resumed[k]);
        const std::string problem =
            restore_run(checkpoint, "'" + path + "'", &trainer, &summary, nullptr, &curve);
        if (!problem.empty()) return failed(problem);
        trainer.ResumeSumsFrom(first_counted);
      } else {
        trainer.CountSumsFrom(first_counted);
      }
      RowSpill* csv = nullptr;
      if (csv_file) {
        std::lock_guard<std::mutex> hold(mutex);
        results[k].csv.reset(new RowSpill(spill_directory));
        csv = results[k].csv.get();
      }
      // A seed's save: with --save-every, first the CSV file with every
      // seed's rows up to its own last save, then the seed's checkpoint;
      // the lock is taken before the save begins, which waits for nothing.
      // The checkpoint is written whole, its file open only while it is
      // written: a sweep has more seeds than the slots of exit_cleanup.
      auto save = [&](const Checkpoint& checkpoint) {
        const std::string path = seed_checkpoint_path(options.save, seed);
        if (options.save_every == 0 || !csv_file) return save_checkpoint(path, checkpoint);
        std::lock_guard<std::mutex> hold(mutex);
        results[k].saved_bytes = csv->Size();
        std::string extra, part, problem;
        for (size_t j = printed; j < n && problem.empty(); ++j) {
          if (!results[j].csv || results[j].saved_bytes == 0) continue;
          problem = results[j].csv->ReadFirst(results[j].saved_bytes, &part);
          extra += part;
        }
        if (!problem.empty()) return problem;
        exit_cleanup_save_begin();
        problem = csv_file->Keep(extra);
        if (problem.empty()) problem = save_checkpoint(path, checkpoint);
        if (problem.empty()) exit_cleanup_note_saved();
        exit_cleanup_save_end();
        return problem;
      };
      std::unique_ptr<Checkpoint> final_state;
      while (trainer.examples() < options.examples) {
        const long long row_end =
            std::min(options.examples, (trainer.examples() / options.report + 1) * options.report);
        while (trainer.examples() < row_end) {
          const long long count = std::min(look_every, row_end - trainer.examples());
          trainer.Train(count);
          trained += count;
          exit_cleanup_count(count);
          if (trainer.examples() >= kWindow) windows[job] = trainer.stats().lasterr;
          if (cancel) return;
        }
        if (!options.save.empty() && row_end % options.report != 0)
          final_state.reset(
              new Checkpoint(make_checkpoint(options, seed, trainer, summary, nullptr, &curve)));
        const TrainRow row = trainer.TakeRow();
        summary_add(&summary, row);
        curve.Add(accuracy_point(row));
        if (csv) {
          std::lock_guard<std::mutex> hold(mutex);
          const std::string spilled = csv->Add(csv_row(seed, row, csv_fields));
          if (!spilled.empty()) {
            if (spill_error.empty()) spill_error = spilled;
            cancel = true;
            finished.notify_one();
            return;
          }
        }
        if (options.save_every > 0 && trainer.examples() % options.save_every == 0 &&
            trainer.examples() < options.examples) {
          const std::string problem =
              save(make_checkpoint(options, seed, trainer, summary, nullptr, &curve));
          if (!problem.empty()) return failed(problem);
        }
      }
      if (trainer.row_examples() > 0) {
        // Resumed at the end of a run whose last row was short: that row
        // goes into the summary and the curve as it did there.
        if (!options.save.empty())
          final_state.reset(
              new Checkpoint(make_checkpoint(options, seed, trainer, summary, nullptr, &curve)));
        const TrainRow row = trainer.TakeRow();
        summary_add(&summary, row);
        curve.Add(accuracy_point(row));
      }
      if (!options.save.empty()) {
        const std::string problem =
            save(final_state ? *final_state
                             : make_checkpoint(options, seed, trainer, summary, nullptr, &curve));
        if (!problem.empty()) return failed(problem);
      }
      windows[job] = std::numeric_limits<double>::quiet_NaN();
      {
        std::lock_guard<std::mutex> hold(mutex);
        results[k].summary = summary;
        if (svg_file) results[k].curve = curve.Points();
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
  const long long total = options.examples * static_cast<long long>(n) - resumed_examples;
  auto end_threads = [&] {
    cancel = true;
    for (std::thread& t : threads) t.join();
    line.Clear();
  };
  std::vector<SeedSummary> summaries;
  while (true) {
    std::vector<SeedSummary> ready;
    {
      std::unique_lock<std::mutex> hold(mutex);
      if (printed >= n) break;
      finished.wait_for(hold, std::chrono::milliseconds(250),
                        [&] { return results[printed].done || !spill_error.empty(); });
      error = spill_error;
      // The rows of the seeds ready go into the CSV file in order, under
      // the lock that a seed's save takes for the file.
      for (; error.empty() && printed < n && results[printed].done; ++printed) {
        ready.push_back(results[printed].summary);
        if (csv_file) {
          error = results[printed].csv->CopyTo(csv_file.get());
          results[printed].csv.reset();
        }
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
      if (!error.empty()) {
        end_threads();
        return fail(error);
      }
      summaries.insert(summaries.end(), ready.begin(), ready.end());
    }
    if (progress != nullptr && summaries.size() < n) {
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
    const std::string title = "rtrl-train: " + count_text(static_cast<long long>(n), "seed") +
                              ", " + count_text(options.hidden, "hidden unit") + setting + ", " +
                              row_every_text(options.report);
    const std::string caption = "right answers per pair of addends, the last " +
                                last_examples_text(std::min(options.examples, options.report)) +
                                " of every seed";
    error = svg_file->Commit(
        stacked_svg(svg_sweep_document(curves, title), sums_grid_svg(pooled, 800, caption)));
    if (!error.empty()) return fail(error);
  }
  return kExitOk;
}
