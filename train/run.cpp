/*
 * Runs one training from its options to an exit status. An outer loop makes one table row per
 * turn, an inner loop trains in small steps so that the stop flag and the progress line get their
 * turn, and the gathered rows feed the CSV text and the chart at the end. Output files are opened
 * before the training and committed after it, so an interrupted run returns before any commit.
 */
#include "train/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "train/atomic_file.h"
#include "train/csv.h"
#include "train/format.h"
#include "train/progress_line.h"
#include "train/sums_grid.h"
#include "train/svg_parts.h"
#include "train/svg_chart.h"
#include "train/trainer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Examples between two looks at the clock for the progress line.
constexpr long long kProgressEvery = 64;
// Seconds between two redraws of the progress line.
constexpr double kRedrawSeconds = 0.25;

}  // namespace

int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              const volatile std::sig_atomic_t* stop) {
  // The files are created first, so that a bad path fails before the training.
  std::unique_ptr<AtomicFile> csv_file, svg_file;
  for (auto [path, file] : {std::make_pair(&options.csv, &csv_file),
                            std::make_pair(&options.svg, &svg_file)}) {
    // An empty path leaves the pointer null, and that is what the commits at the end test.
    if (path->empty()) continue;
    file->reset(new AtomicFile(*path));
    std::string error = (*file)->Open();
    if (!error.empty()) {
      std::fprintf(err, "rtrl-train: %s\n", error.c_str());
      return kExitFile;
    }
  }

  std::fprintf(out, "# seed %u, %lld examples, %d hidden units, a row every %lld examples",
               options.seed, options.examples, options.hidden, options.report);
  if (options.ring != kRing) std::fprintf(out, ", ring %d", options.ring);
  std::fputs("\n", out);
  std::fputs(table_header().c_str(), out);
  std::fflush(out);

  Trainer trainer(options.hidden, options.seed, options.ring);
  // The grid's range is independent of the rows: with 100000 examples and a report of 30000 it
  // starts at 70000, while the last row covers just 10000.
  trainer.CountSumsFrom(std::max(0LL, options.examples - options.report));
  std::vector<TrainRow> rows;
  std::string csv_text = csv_header();
  ProgressLine line(progress);
  const Clock::time_point start = Clock::now();
  Clock::time_point row_start = start, last_draw = start;
  long long first_perfect = -1;  // examples at the first row with accuracy 1

  while (trainer.examples() < options.examples) {
    const long long row_end = std::min(options.examples, trainer.examples() + options.report);
    while (trainer.examples() < row_end) {
      // A step stops at the end of the row: with a report of 100 the steps are 64 and 36. The stop
      // flag is read after each step, so a stop waits for at most kProgressEvery examples.
      trainer.Train(std::min(kProgressEvery, row_end - trainer.examples()));
      if (stop != nullptr && *stop) {
        line.Clear();
        std::fprintf(err, "rtrl-train: interrupted after %lld examples; no file written\n",
                     trainer.examples());
        return kExitInterrupted;
      }
      if (progress != nullptr) {
        Clock::time_point now = Clock::now();
        if (seconds_between(last_draw, now) >= kRedrawSeconds) {
          line.Draw(trainer.examples(), options.examples, seconds_between(start, now),
                    trainer.stats().lasterr);
          last_draw = now;
        }
      }
    }
    const Clock::time_point now = Clock::now();
    TrainRow row = trainer.TakeRow();
    const double seconds = seconds_between(row_start, now);
    row.per_second = seconds > 0 ? row.row_examples / seconds : 0.0;
    // The next row's time starts where this one's ended, so the printing below counts towards the
    // next row and no time falls between two rows.
    row_start = now;
    if (first_perfect < 0 && row.accuracy == 1.0) first_perfect = row.examples;
    rows.push_back(row);
    csv_text += csv_row(options.seed, row);
    // out and progress may be the same terminal, so the progress line goes before the row is
    // printed.
    line.Clear();
    std::fputs(table_row(row).c_str(), out);
    std::fflush(out);
  }
  line.Clear();

  const double total_seconds = seconds_between(start, Clock::now());
  // back() needs a row, so options.examples must be above 0.
  const TrainRow& last = rows.back();
  std::fprintf(out, "# done: seed %u, %lld examples, %.1f s, %.0f/s; ", options.seed,
               trainer.examples(), total_seconds,
               total_seconds > 0 ? trainer.examples() / total_seconds : 0.0);
  if (std::isfinite(last.smallest)) std::fprintf(out, "smallest window %.6g; ", last.smallest);
  std::fprintf(out, "last accuracy %.4f; ", last.accuracy);
  if (first_perfect >= 0)
    std::fprintf(out, "accuracy 1 first at %lld\n", first_perfect);
  else
    std::fprintf(out, "accuracy 1 never\n");
  std::fputs(sums_grid_text(trainer.sums()).c_str(), out);
  std::fflush(out);

  // The table is committed before the chart, so when the chart's commit fails the table's has
  // already been done.
  if (csv_file) {
    std::string error = csv_file->Commit(csv_text);
    if (!error.empty()) {
      std::fprintf(err, "rtrl-train: %s\n", error.c_str());
      return kExitFile;
    }
  }
  if (svg_file) {
    std::string error = svg_file->Commit(stacked_svg(
        svg_document(rows, options),
        sums_grid_svg(trainer.sums(), 800,
                      format("right answers per pair of addends, the last %lld examples",
                             trainer.sums().total()))));
    if (!error.empty()) {
      std::fprintf(err, "rtrl-train: %s\n", error.c_str());
      return kExitFile;
    }
  }
  return kExitOk;
}
