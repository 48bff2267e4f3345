#include "train/runs/run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/chart_points.h"
#include "train/output/csv.h"
#include "train/output/format.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_chart.h"
#include "train/output/svg_parts.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Seconds between two redraws of the progress line.
constexpr double kRedrawSeconds = 0.25;

}  // namespace

TrainSetting train_setting(const TrainOptions& options) {
  TrainSetting setting;
  setting.hidden = options.hidden;
  setting.ring = options.ring;
  setting.method = options.method;
  setting.rate = options.rate;
  return setting;
}

int report_failure(std::FILE* err, const std::string& error) {
  std::fprintf(err, "rtrl-train: %s\n", error.c_str());
  std::fflush(err);
  return kExitFile;
}

std::string stream_error(std::FILE* stream, const char* name) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return std::string();
  return std::string("cannot write to ") + name + ": " + std::strerror(errno ? errno : EIO);
}

int open_outputs(const TrainOptions& options, std::FILE* out, std::FILE* err, RunOutputs* outputs) {
  if (!options.csv.empty() && !options.svg.empty() &&
      output_identity(options.csv, out) == output_identity(options.svg, out)) {
    std::fprintf(err, "rtrl-train: --csv and --svg name the same file '%s'\n", options.svg.c_str());
    return kExitUsage;
  }
  // The files are opened first, so that a bad path fails before the work.
  for (auto [path, file] :
       {std::make_pair(&options.csv, &outputs->csv), std::make_pair(&options.svg, &outputs->svg)}) {
    if (path->empty()) continue;
    file->reset(new AtomicFile(*path, out, err));
    const std::string error = (*file)->Open();
    if (!error.empty()) return report_failure(err, error);
  }
  // A file on standard output takes it whole; the table goes to standard error.
  const bool on_err = (outputs->csv && outputs->csv->TakesStandardOutput()) ||
                      (outputs->svg && outputs->svg->TakesStandardOutput());
  outputs->table = on_err ? err : out;
  outputs->table_name = on_err ? "standard error" : "standard output";
  return kExitOk;
}

int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress) {
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  const std::unique_ptr<AtomicFile>& csv_file = outputs.csv;
  std::FILE* rows_out = outputs.table;
  ProgressLine line(progress);
  auto fail = [&](const std::string& error) {
    line.Clear();
    return report_failure(err, error);
  };
  if (csv_file) {
    std::string error = csv_file->Write(csv_header());
    if (!error.empty()) return fail(error);
  }

  std::fprintf(rows_out, "# seed %u, %lld examples, %d hidden units%s, a row every %lld examples\n",
               options.seed, options.examples, options.hidden, setting_text(options).c_str(),
               options.report);
  std::fputs(table_header().c_str(), rows_out);
  std::string error = stream_error(rows_out, outputs.table_name);
  if (!error.empty()) return fail(error);

  Trainer trainer(train_setting(options), options.seed);
  const std::string setting = csv_setting(options);
  trainer.CountSumsFrom(std::max(0LL, options.examples - options.report));
  ChartPoints chart;
  SeedSummary summary = empty_summary(options.seed);
  const Clock::time_point start = Clock::now();
  Clock::time_point last_draw = start;

  while (trainer.examples() < options.examples) {
    const long long row_end = std::min(options.examples, trainer.examples() + options.report);
    while (trainer.examples() < row_end) {
      trainer.Train(1);
      exit_cleanup_count(1);
      if (progress != nullptr) {
        Clock::time_point now = Clock::now();
        if (seconds_between(last_draw, now) >= kRedrawSeconds) {
          line.Draw(trainer.examples(), options.examples, seconds_between(start, now),
                    trainer.stats().lasterr);
          last_draw = now;
        }
      }
    }
    const TrainRow row = trainer.TakeRow();
    summary_add(&summary, row);
    chart.Add(row);
    // The progress line goes first: the CSV may go to the same terminal.
    line.Clear();
    if (csv_file) {
      error = csv_file->Write(csv_row(options.seed, row, setting));
      if (!error.empty()) return fail(error);
    }
    std::fputs(table_row(row).c_str(), rows_out);
    error = stream_error(rows_out, outputs.table_name);
    if (!error.empty()) return fail(error);
  }
  line.Clear();

  const double total_seconds = seconds_between(start, Clock::now());
  std::fprintf(rows_out, "# done: seed %u, %lld examples, %.1f s, %.0f/s; ", options.seed,
               trainer.examples(), total_seconds,
               total_seconds > 0 ? trainer.examples() / total_seconds : 0.0);
  if (std::isfinite(summary.smallest))
    std::fprintf(rows_out, "smallest window %.6g; ", summary.smallest);
  std::fprintf(rows_out, "last accuracy %.4f; ", summary.last_accuracy);
  if (summary.first_perfect >= 0)
    std::fprintf(rows_out, "accuracy 1 first at %lld\n", summary.first_perfect);
  else
    std::fprintf(rows_out, "accuracy 1 never\n");
  std::fputs(sums_grid_text(trainer.sums()).c_str(), rows_out);
  error = stream_error(rows_out, outputs.table_name);
  if (!error.empty()) return fail(error);

  if (csv_file) {
    error = csv_file->Commit();
    if (!error.empty()) return fail(error);
  }
  if (outputs.svg) {
    error = outputs.svg->Commit(stacked_svg(
        svg_document(chart.Points(), options),
        sums_grid_svg(trainer.sums(), 800,
                      format("right answers per pair of addends, the last %lld examples",
                             trainer.sums().total()))));
    if (!error.empty()) return fail(error);
  }
  return kExitOk;
}
