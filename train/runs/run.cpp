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
#include "train/runs/run_save.h"
#include "train/runs/seed_rows.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The duration's default period is one second and its count is a double, so fractions stay; the
// redraw test against 0.25 needs them.
double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Seconds between two redraws of the progress line.
constexpr double kRedrawSeconds = 0.25;

// What the row loop of a single run writes: each row to the CSV file and
// the table, the progress line between them, and at --save-every the CSV
// rows so far and the checkpoint.
class CRunRows : public CSeedRowsOut {
 public:
  CRunRows(const RunSetting& setting, const RunOutputs& outputs, Trainer& trainer,
           ProgressLine& line, CSaveFile& save, bool progress, CsvRecord& csv, bool continues,
           bool task_columns)
      : setting_(setting),
        csv_fields_(csv_setting(setting, task_columns)),
        outputs_(outputs),
        trainer_(trainer),
        line_(line),
        save_(save),
        progress_(progress),
        csv_(csv),
        continues_(continues),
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
    const std::string error = CsvRow(row);
    if (!error.empty()) return error;
    std::fputs(table_row(row).c_str(), outputs_.table);
    return stream_error(outputs_.table, outputs_.table_name);
  }
  std::string Reprint(const TrainRow& row) override {
    return continues_ ? CsvRow(row) : std::string();
  }
  std::string Save(const Checkpoint& checkpoint) override {
    return save_pair(outputs_.csv.get(), save_, checkpoint, true);
  }
  Clock::time_point start() const { return start_; }

 private:
  std::string CsvRow(const TrainRow& row) {
    if (!outputs_.csv) return std::string();
    const std::string text = csv_row(setting_.seed, row, csv_fields_);
    csv_.Add(text);
    return outputs_.csv->Write(text);
  }

  const RunSetting& setting_;
  const std::string csv_fields_;
  const RunOutputs& outputs_;
  Trainer& trainer_;
  ProgressLine& line_;
  CSaveFile& save_;
  const bool progress_;
  CsvRecord& csv_;
  const bool continues_;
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
  return s + task_grids_text(trainer.task(), &trainer.sums(0));
}

// The files of the end: the CSV file, the SVG picture, the checkpoint,
// each written whole first and then put in place one right after the
// other, a signal held off meanwhile, as a save of --save-every.
std::string commit_files(const RunSetting& setting, const RunOutputs& outputs,
                         const Trainer& trainer, const ChartPoints& chart, CSaveFile* save,
                         const Checkpoint* final_state) {
  std::string error;
  if (outputs.csv) error = outputs.csv->Finish();
  if (error.empty() && outputs.svg) {
    std::vector<std::string> panels = task_grids_svg(
        trainer.task(), &trainer.sums(0), 800,
        ", the last " + last_examples_text(trainer.sums(0).total() + trainer.sums(1).total()));
    panels.insert(panels.begin(), svg_document(chart.Points(), setting));
    error = outputs.svg->Finish(stacked_svg(panels));
  }
  if (error.empty() && final_state != nullptr) error = save->Write(*final_state);
  if (!error.empty()) return error;
  exit_cleanup_save_begin();
  if (outputs.csv) error = outputs.csv->Place();
  if (error.empty() && outputs.svg) error = outputs.svg->Place();
  if (error.empty() && final_state != nullptr) error = save->Place(false);
  if (error.empty() && final_state != nullptr) exit_cleanup_note_saved();
  exit_cleanup_save_end();
  return error;
}

// Whether the file begins with the header of a file made before the task
// and truncation columns.
bool begins_before_tasks(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return false;
  const std::string old = csv_header_before_tasks();
  std::string first(old.size(), '\0');
  const size_t got = std::fread(&first[0], 1, first.size(), file);
  std::fclose(file);
  return got == old.size() && first == old;
}

// With --resume and a --csv that names a regular file, the file must begin
// with the CSV text that the checkpoint records, and the run goes on with
// the file from there (rows after it, which a kill between the save's two
// renames can leave, are written again); its record then counts that
// text. A checkpoint without a record (saved without --csv, or by an
// earlier rtrl-train) cannot say which rows the file may lose: refused
// too. Any other --csv begins anew with its header. A file made before
// the task and truncation columns goes on without them (*task_columns
// false). An empty string, or one line.
std::string start_csv(const TrainOptions& options, const Checkpoint* resumed, AtomicFile* csv,
                      CsvRecord* record, bool* continues, bool* task_columns) {
  *continues = false;
  *task_columns = true;
  if (resumed != nullptr && csv->ReplacesAFile()) {
    const std::string name = "'" + options.resume + "'";
    std::string error;
    CsvRecord saved;
    if (!read_csv_record(*resumed, name, &saved, &error)) return no_record_text(options.csv, name);
    if (!error.empty()) return error;
    *continues = true;
    *record = saved;
    error = write_file_start(options.csv, static_cast<std::uint64_t>(saved.bytes), saved.checksum,
                             "the rows of checkpoint " + name, csv);
    if (error.empty()) *task_columns = !begins_before_tasks(options.csv);
    return error;
  }
  const std::string header = csv_header();
  record->Add(header);
  return csv->Write(header);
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
  CSaveFile save(options.save, out, err);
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

  CsvRecord csv_record;
  bool continues = false, task_columns = true;
  if (outputs.csv) {
    const std::string error = start_csv(options, options.resume.empty() ? nullptr : &resumed,
                                        outputs.csv.get(), &csv_record, &continues, &task_columns);
    if (!error.empty()) return fail(error);
  }
  std::fputs(run_heading(setting, options, resumed_at).c_str(), outputs.table);
  std::string error = stream_error(outputs.table, outputs.table_name);
  if (!error.empty()) return fail(error);

  CRunRows rows(setting, outputs, trainer, line, save, progress != nullptr, csv_record, continues,
                task_columns);
  const SeedRowsEnd end = train_seed_rows(
      {setting, &trainer, &summary, &chart, nullptr, outputs.csv ? &csv_record : nullptr}, 1,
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
