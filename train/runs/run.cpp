#include "train/runs/run.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "network/thread_team.h"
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
#include "train/runs/seed_rows.h"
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

// What the row loop of a single run writes: each row to the CSV file and
// the table, the progress line between them, and at --save-every the CSV
// rows so far and the checkpoint.
class CRunRows : public CSeedRowsOut {
 public:
  CRunRows(const RunSetting& setting, const RunOutputs& outputs, Trainer& trainer,
           ProgressLine& line, SaveFile& save, bool progress)
      : setting_(setting),
        csv_fields_(csv_setting(setting)),
        outputs_(outputs),
        trainer_(trainer),
        line_(line),
        save_(save),
        progress_(progress),
        resumed_at_(trainer.examples()),
        start_(Clock::now()),
        last_draw_(start_) {}

  bool Trained(long long) override {
    if (!progress_) return true;
    const Clock::time_point now = Clock::now();
    if (seconds_between(last_draw_, now) >= kRedrawSeconds) {
      line_.Draw(trainer_.examples() - resumed_at_, setting_.examples - resumed_at_,
                 seconds_between(start_, now), trainer_.stats().lasterr);
      last_draw_ = now;
    }
    return true;
  }
  std::string Row(const TrainRow& row) override {
    // The progress line goes first: the CSV may go to the same terminal.
    line_.Clear();
    if (outputs_.csv) {
      const std::string error = outputs_.csv->Write(csv_row(setting_.seed, row, csv_fields_));
      if (!error.empty()) return error;
    }
    std::fputs(table_row(row).c_str(), outputs_.table);
    return stream_error(outputs_.table, outputs_.table_name);
  }
  std::string Save(const Checkpoint& checkpoint) override {
    std::string error;
    exit_cleanup_save_begin();
    if (outputs_.csv) error = outputs_.csv->Keep();
    if (error.empty()) error = save_.Save(checkpoint, true);
    if (error.empty()) exit_cleanup_note_saved();
    exit_cleanup_save_end();
    return error;
  }
  Clock::time_point start() const { return start_; }

 private:
  const RunSetting& setting_;
  const std::string csv_fields_;
  const RunOutputs& outputs_;
  Trainer& trainer_;
  ProgressLine& line_;
  SaveFile& save_;
  const bool progress_;
  const long long resumed_at_;
  const Clock::time_point start_;
  Clock::time_point last_draw_;
};

// The lines that open the table: the run's setting, where it resumed.
std::string run_heading(const RunSetting& setting, const TrainOptions& options,
                        long long resumed_at) {
  std::string s = format("# seed %u, %s, %s%s, %s\n", setting.seed,
                         count_text(setting.examples, "example").c_str(),
                         count_text(setting.hidden, "hidden unit").c_str(),
                         setting_text(setting).c_str(), row_every_text(setting.report).c_str());
  if (!options.resume.empty())
    s += format("# resumed from '%s' at %s\n", options.resume.c_str(),
                count_text(resumed_at, "example").c_str());
  return s + table_header();
}

// The line that closes the table, and the grid of the last examples.
std::string run_closing(const RunSetting& setting, const Trainer& trainer,
                        const SeedSummary& summary, double seconds, long long trained_here) {
  std::string s = format("# done: seed %u, %s, %.1f s, %.0f/s; ", setting.seed,
                         count_text(trainer.examples(), "example").c_str(), seconds,
                         seconds > 0 ? trained_here / seconds : 0.0);
  if (std::isfinite(summary.smallest)) s += format("smallest window %.6g; ", summary.smallest);
  s += format("last accuracy %.4f; ", summary.last_accuracy);
  if (summary.first_perfect >= 0)
    s += format("accuracy 1 first at %lld\n", summary.first_perfect);
  else
    s += "accuracy 1 never\n";
  return s + sums_grid_text(trainer.sums());
}

// The files of the end: the CSV file, the SVG picture, the checkpoint.
std::string commit_files(const RunSetting& setting, const RunOutputs& outputs,
                         const Trainer& trainer, const ChartPoints& chart, SaveFile* save,
                         const Checkpoint* final_state) {
  std::string error;
  if (outputs.csv) error = outputs.csv->Commit();
  if (error.empty() && outputs.svg)
    error = outputs.svg->Commit(
        stacked_svg(svg_document(chart.Points(), setting),
                    sums_grid_svg(trainer.sums(), 800,
                                  "right answers per pair of addends, the last " +
                                      last_examples_text(trainer.sums().total()))));
  if (error.empty() && final_state != nullptr) error = save->Save(*final_state, false);
  return error;
}

}  // namespace

int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress) {
  RunSetting setting = options;
  Checkpoint resumed;
  if (!options.resume.empty()) {
    // The outputs must leave the checkpoint as it is (--save may replace
    // it, at the end).
    if (overwritten_input({options.resume}, options, out, err)) return kExitUsage;
    const int read =
        read_resume(options.resume, options, nullptr, nullptr, &resumed, &setting, nullptr, err);
    if (read != kExitOk) return read;
  }
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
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

  Trainer trainer(setting);
  // The threads of the run, made once; not part of the setting.
  CThreadTeam team(options.threads);
  const CThreadTeamScope shared(&team);
  ChartPoints chart;
  SeedSummary summary = empty_summary(setting.seed);
  const long long first_counted = std::max(0LL, setting.examples - setting.report);
  if (!options.resume.empty()) {
    const std::string error =
        restore_run(resumed, "'" + options.resume + "'", &trainer, &summary, &chart, nullptr);
    if (!error.empty()) return fail(error);
    trainer.ResumeSumsFrom(first_counted);
  } else {
    trainer.CountSumsFrom(first_counted);
  }
  const long long resumed_at = trainer.examples();

  if (outputs.csv) {
    const std::string error = outputs.csv->Write(csv_header());
    if (!error.empty()) return fail(error);
  }
  std::fputs(run_heading(setting, options, resumed_at).c_str(), outputs.table);
  std::string error = stream_error(outputs.table, outputs.table_name);
  if (!error.empty()) return fail(error);

  CRunRows rows(setting, outputs, trainer, line, save, progress != nullptr);
  const SeedRowsEnd end = train_seed_rows({setting, &trainer, &summary, &chart, nullptr}, 1,
                                          options.save_every, !options.save.empty(), rows);
  if (!end.error.empty()) return fail(end.error);
  line.Clear();

  std::fputs(run_closing(setting, trainer, summary, seconds_between(rows.start(), Clock::now()),
                         trainer.examples() - resumed_at)
                 .c_str(),
             outputs.table);
  error = stream_error(outputs.table, outputs.table_name);
  if (error.empty())
    error = commit_files(setting, outputs, trainer, chart, &save, end.final_state.get());
  if (!error.empty()) return fail(error);
  return kExitOk;
}
