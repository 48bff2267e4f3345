#include "train/runs/run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process/parsed_arguments.h"
#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/chart_points.h"
#include "train/output/csv.h"
#include "train/output/progress_line.h"
#include "train/output/sums_grid.h"
#include "train/output/svg_chart.h"
#include "train/output/svg_parts.h"
#include "train/runs/checkpoint.h"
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

namespace {

// What overwritten_input says, or an empty string.
std::string overwritten_input_text(const std::vector<std::string>& paths,
                                   const TrainOptions& options, std::FILE* out, std::FILE* err,
                                   std::FILE* in) {
  std::vector<std::string> inputs;
  for (const std::string& path : paths)
    inputs.push_back(path == "-" ? stream_identity(in) : file_identity(path));
  auto input_named = [&](const std::string& identity) -> std::string {
    for (size_t k = 0; k < inputs.size() && !identity.empty(); ++k)
      if (inputs[k] == identity)
        return paths[k] == "-" ? std::string("standard input") : "'" + paths[k] + "'";
    return std::string();
  };
  bool file_on_out = false;
  for (auto [option, path] :
       {std::make_pair("csv", &options.csv), std::make_pair("svg", &options.svg)}) {
    if (*path == "-") file_on_out = true;
    if (path->empty() || *path == "-") continue;
    const std::string input = input_named(file_identity(*path));
    if (!input.empty())
      return std::string("--") + option + " '" + *path + "' would overwrite the input " + input;
  }
  for (auto [stream, name] : {std::make_pair(out, "standard output"),
                              std::make_pair(file_on_out ? err : nullptr, "standard error")}) {
    const std::string input = stream != nullptr ? input_named(stream_identity(stream)) : "";
    if (!input.empty())
      return std::string(name) + " is the input " + input + ", which it would overwrite";
  }
  return std::string();
}

}  // namespace

bool overwritten_input(const std::vector<std::string>& inputs, const TrainOptions& options,
                       std::FILE* out, std::FILE* err, std::FILE* in) {
  const std::string clash = overwritten_input_text(inputs, options, out, err, in);
  if (clash.empty()) return false;
  std::fputs(usage_error_text("rtrl-train", clash).c_str(), err);
  return true;
}

int open_outputs(const TrainOptions& options, std::FILE* out, std::FILE* err, RunOutputs* outputs) {
  if (!options.csv.empty() && !options.svg.empty() &&
      output_identity(options.csv, out) == output_identity(options.svg, out)) {
    std::fputs(
        usage_error_text("rtrl-train", "--csv and --svg name the same file '" + options.svg + "'")
            .c_str(),
        err);
    return kExitUsage;
  }
  if (!options.save.empty() && output_identity(options.save, out) == "standard output") {
    std::fputs(usage_error_text("rtrl-train", "--save writes a file, not standard output").c_str(),
               err);
    return kExitUsage;
  }
  for (const std::string* other : {&options.csv, &options.svg})
    if (!options.save.empty() && !other->empty() &&
        output_identity(options.save, out) == output_identity(*other, out)) {
      std::fputs(usage_error_text("rtrl-train", std::string("--save and --") +
                                                    (other == &options.csv ? "csv" : "svg") +
                                                    " name the same file '" + options.save + "'")
                     .c_str(),
                 err);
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

namespace {

// The checkpoint file of a run, open from the start so that a bad path
// fails before the work; each save puts one in place and opens the next.
class SaveFile {
 public:
  SaveFile(std::string path, std::FILE* out, std::FILE* err)
      : path_(std::move(path)), out_(out), err_(err) {}
  std::string Open() {
    file_.reset(new AtomicFile(path_, out_, err_));
    return file_->Open();
  }
  // Puts the checkpoint in place; with more saves to come, opens the next.
  std::string Save(const Checkpoint& checkpoint, bool more) {
    std::string error = file_->Commit(encode_checkpoint(checkpoint));
    if (error.empty() && more) error = Open();
    return error;
  }

 private:
  std::string path_;
  std::FILE* out_;
  std::FILE* err_;
  std::unique_ptr<AtomicFile> file_;
};

}  // namespace

int read_resume(const std::string& path, TrainOptions* options, Checkpoint* checkpoint,
                std::FILE* err, long long* trained) {
  const std::string name = "'" + path + "'";
  std::string error = load_checkpoint(path, checkpoint);
  SavedSetting setting;
  if (error.empty()) error = read_setting(*checkpoint, name, &setting);
  if (!error.empty()) return report_failure(err, error);
  error = merge_setting(setting, name, options);
  if (!error.empty()) {
    // One line: the file, not the command line's form, is what it is about.
    std::fprintf(err, "rtrl-train: %s\n", error.c_str());
    return kExitUsage;
  }
  if (trained != nullptr) *trained = setting.trained;
  return kExitOk;
}

int run_train(const TrainOptions& given, std::FILE* out, std::FILE* err, std::FILE* progress) {
  TrainOptions options = given;
  Checkpoint resumed;
  if (!options.resume.empty()) {
    // The outputs must leave the checkpoint as it is (--save may replace
    // it, at the end).
    if (overwritten_input({options.resume}, options, out, err)) return kExitUsage;
    const int read = read_resume(options.resume, &options, &resumed, err);
    if (read != kExitOk) return read;
  }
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
  SaveFile save(options.save, out, err);
  if (!options.save.empty()) {
    const std::string error = save.Open();
    if (!error.empty()) return fail(error);
  }

  Trainer trainer(train_setting(options), options.seed);
  const std::string setting = csv_setting(options);
  ChartPoints chart;
  SeedSummary summary = empty_summary(options.seed);
  const long long first_counted = std::max(0LL, options.examples - options.report);
  if (!options.resume.empty()) {
    const std::string error =
        restore_run(resumed, "'" + options.resume + "'", &trainer, &summary, &chart, nullptr);
    if (!error.empty()) return fail(error);
    trainer.ResumeSumsFrom(first_counted);
  } else {
    trainer.CountSumsFrom(first_counted);
  }
  const long long resumed_at = trainer.examples();

  if (csv_file) {
    std::string error = csv_file->Write(csv_header());
    if (!error.empty()) return fail(error);
  }
  std::fprintf(rows_out, "# seed %u, %s, %s%s, %s\n", options.seed,
               count_text(options.examples, "example").c_str(),
               count_text(options.hidden, "hidden unit").c_str(), setting_text(options).c_str(),
               row_every_text(options.report).c_str());
  if (!options.resume.empty())
    std::fprintf(rows_out, "# resumed from '%s' at %s\n", options.resume.c_str(),
                 count_text(resumed_at, "example").c_str());
  std::fputs(table_header().c_str(), rows_out);
  std::string error = stream_error(rows_out, outputs.table_name);
  if (!error.empty()) return fail(error);

  const Clock::time_point start = Clock::now();
  Clock::time_point last_draw = start;
  // A run whose last row is short saves its state before that row is
  // taken, so that a run resumed from it for more examples goes on with the
  // same row as the run in one go.
  std::unique_ptr<Checkpoint> final_state;

  while (trainer.examples() < options.examples) {
    // Rows end at the multiples of --report, wherever the run began.
    const long long row_end =
        std::min(options.examples, (trainer.examples() / options.report + 1) * options.report);
    while (trainer.examples() < row_end) {
      trainer.Train(1);
      exit_cleanup_count(1);
      if (progress != nullptr) {
        Clock::time_point now = Clock::now();
        if (seconds_between(last_draw, now) >= kRedrawSeconds) {
          line.Draw(trainer.examples() - resumed_at, options.examples - resumed_at,
                    seconds_between(start, now), trainer.stats().lasterr);
          last_draw = now;
        }
      }
    }
    if (!options.save.empty() && row_end % options.report != 0)
      final_state.reset(new Checkpoint(
          make_checkpoint(options, options.seed, trainer, summary, &chart, nullptr)));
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
    // Every --save-every examples, the rows so far and the state after
    // them: a crash leaves both as of the same example.
    if (options.save_every > 0 && trainer.examples() % options.save_every == 0 &&
        trainer.examples() < options.examples) {
      const Checkpoint checkpoint =
          make_checkpoint(options, options.seed, trainer, summary, &chart, nullptr);
      exit_cleanup_save_begin();
      if (csv_file) error = csv_file->Keep();
      if (error.empty()) error = save.Save(checkpoint, true);
      if (error.empty()) exit_cleanup_note_saved();
      exit_cleanup_save_end();
      if (!error.empty()) return fail(error);
    }
  }
  if (trainer.row_examples() > 0) {
    // Resumed at the end of a run whose last row was short, with nothing
    // left to train: that row, printed by the run that saved it, goes into
    // the summary and the chart as it did there.
    if (!options.save.empty())
      final_state.reset(new Checkpoint(
          make_checkpoint(options, options.seed, trainer, summary, &chart, nullptr)));
    const TrainRow row = trainer.TakeRow();
    summary_add(&summary, row);
    chart.Add(row);
  }
  line.Clear();

  const double total_seconds = seconds_between(start, Clock::now());
  const long long trained_here = trainer.examples() - resumed_at;
  std::fprintf(rows_out, "# done: seed %u, %s, %.1f s, %.0f/s; ", options.seed,
               count_text(trainer.examples(), "example").c_str(), total_seconds,
               total_seconds > 0 ? trained_here / total_seconds : 0.0);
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
    error = outputs.svg->Commit(
        stacked_svg(svg_document(chart.Points(), options),
                    sums_grid_svg(trainer.sums(), 800,
                                  "right answers per pair of addends, the last " +
                                      last_examples_text(trainer.sums().total()))));
    if (!error.empty()) return fail(error);
  }
  if (!options.save.empty()) {
    error = save.Save(
        final_state ? *final_state
                    : make_checkpoint(options, options.seed, trainer, summary, &chart, nullptr),
        false);
    if (!error.empty()) return fail(error);
  }
  return kExitOk;
}
