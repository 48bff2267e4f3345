#include "train/runs/sweep_seeds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "train/files/exit_cleanup.h"
#include "train/output/csv.h"
#include "train/runs/checkpoint.h"
#include "train/runs/checkpoint_setting.h"
#include "train/runs/seed_rows.h"
#include "train/runs/study.h"
#include "train/runs/trainer.h"

namespace {

// Examples a training runs between two looks at the cancel flag: about the
// work of 64 examples of 16 hidden units (an example costs the fourth power
// of the hidden units), at least one.
long long examples_between_looks(int hidden) {
  const double n = 64.0 * std::pow(16.0 / hidden, 4);
  return n >= 64 ? 64 : n <= 1 ? 1 : static_cast<long long>(n);
}

// What the row loop of a seed does with its rows: into the seed's spill,
// its saves through CSweepSeeds::Save, its progress into the shared counts.
template <class SaveFn>
class CSeedRows : public CSeedRowsOut {
 public:
  CSeedRows(CSweepSeeds& sweep, const Trainer& trainer, RowSpill* csv, const RunSetting& setting,
            int job, const std::atomic<bool>& cancel, SaveFn save, const CsvRecord& rows_before,
            bool continues)
      : sweep_(sweep),
        trainer_(trainer),
        csv_(csv),
        seed_(setting.seed),
        fields_(csv_setting(setting, sweep.task_columns())),
        job_(job),
        cancel_(cancel),
        save_(save),
        continues_(continues),
        record_(rows_before) {
    end_.Plan(setting.examples, setting.report, trainer.examples());
  }
  double End() const { return end_.Value(); }
  bool Trained(long long count) override {
    sweep_.trained += count;
    if (trainer_.examples() >= kWindow) sweep_.windows[job_] = trainer_.stats().lasterr;
    return !cancel_;
  }
  std::string Row(const TrainRow& row) override {
    end_.Add(row);
    if (csv_ == nullptr) return std::string();
    const std::string text = csv_row(seed_, row, fields_);
    record_.Add(text);
    std::lock_guard<std::mutex> hold(sweep_.mutex);
    return csv_->Add(text);
  }
  std::string Reprint(const TrainRow& row) override {
    return continues_ ? Row(row) : std::string();
  }
  std::string Save(const Checkpoint& checkpoint) override { return save_(checkpoint); }
  const CsvRecord& record() const { return record_; }

 private:
  CSweepSeeds& sweep_;
  const Trainer& trainer_;
  RowSpill* csv_;
  const std::uint32_t seed_;
  const std::string fields_;
  RunEnd end_;
  const int job_;
  const std::atomic<bool>& cancel_;
  SaveFn save_;
  const bool continues_;
  CsvRecord record_;  // the seed's CSV rows so far
};

}  // namespace

CSweepSeeds::CSweepSeeds(const TrainOptions& options, std::vector<RunSetting> tasks,
                         AtomicFile* csv_file, bool svg, int jobs, Checkpoint* first,
                         std::vector<SeedFile> files)
    : results(tasks.size()),
      windows(static_cast<size_t>(jobs)),
      options_(options),
      tasks_(std::move(tasks)),
      csv_file_(csv_file),
      svg_(svg),
      spill_directory_(csv_file != nullptr ? csv_file->ScratchDirectory() : std::string()),
      resumes_(first != nullptr),
      first_(first),
      files_(std::move(files)) {
  for (auto& w : windows) w = std::numeric_limits<double>::quiet_NaN();
}

std::string CSweepSeeds::TaskPath(const std::string& path, size_t k) const {
  return task_checkpoint_path(path, tasks_[k], tasks_[k].seed, options_.Study());
}

void CSweepSeeds::Failed(const std::string& what) {
  std::lock_guard<std::mutex> hold(mutex);
  if (spill_error.empty()) spill_error = what;
  cancel_ = true;
  finished.notify_one();
}

void CSweepSeeds::Work(int job) {
  for (;;) {
    const size_t k = next_seed_.fetch_add(1);
    if (k >= results.size() || cancel_) return;
    const std::string error = TrainSeed(k, job);
    if (!error.empty()) return Failed(error);
    if (cancel_) return;
  }
}

bool CSweepSeeds::ReadSeedFile(size_t k, Checkpoint* checkpoint) {
  if (k == 0) {
    *checkpoint = std::move(*first_);
    return true;
  }
  const std::uint32_t seed = tasks_[k].seed;
  RunSetting read;
  std::string message;
  // The digest read, when the file is read whole and sound.
  std::uint64_t digest = files_[k].digest;
  int status = read_resumed(seed_checkpoint_path(options_.resume, seed), options_, &seed,
                            &tasks_[0], checkpoint, &read, nullptr, &message, &digest);
  if (status == kExitOk && digest == files_[k].digest) return true;
  // Replaced or changed since the look before the training: what was
  // checked then (its setting, its rows in the CSV file) is not this file.
  if (digest != files_[k].digest) {
    *checkpoint = Checkpoint();
    message = "rtrl-train: checkpoint " + files_[k].name +
              " is not the file it was when the sweep began\n";
    status = kExitFile;
  }
  std::lock_guard<std::mutex> hold(mutex);
  if (spill_error.empty()) {
    spill_error = message;
    failure_text = message;
    failure_status = status;
  }
  cancel_ = true;
  finished.notify_one();
  return false;
}

std::string CSweepSeeds::SavedRows(size_t from, std::string* text) const {
  text->clear();
  std::string part, problem;
  for (size_t j = from; j < results.size() && problem.empty(); ++j) {
    if (!results[j].csv || results[j].saved_bytes == 0) continue;
    problem = results[j].csv->ReadFirst(results[j].saved_bytes, &part);
    *text += part;
  }
  return problem;
}

std::string CSweepSeeds::Save(size_t k, const Checkpoint& checkpoint) {
  const std::string path = TaskPath(options_.save, k);
  // The checkpoint is written whole, its file open only while it is
  // written: a sweep has more seeds than the slots of exit_cleanup.
  if (options_.save_every == 0 || csv_file_ == nullptr) return save_checkpoint(path, checkpoint);
  // The lock is taken before the save begins, which waits for nothing.
  std::lock_guard<std::mutex> hold(mutex);
  results[k].saved_bytes = results[k].csv->Size();
  std::string extra;
  std::string problem = SavedRows(printed, &extra);
  if (!problem.empty()) return problem;
  // Both written whole first, then put in place one right after the
  // other: a failed write leaves both names as they were, and the
  // checkpoint records the seed's rows it goes with (run_save.h's save_pair).
  PendingFile rows;
  AtomicFile file(path);
  problem = csv_file_->Copy(extra, &rows);
  if (problem.empty()) problem = file.Open();
  if (problem.empty()) problem = file.Finish(encode_checkpoint(checkpoint));
  if (!problem.empty()) return problem;
  exit_cleanup_save_begin();
  problem = rows.Place();
  if (problem.empty()) problem = file.Place();
  if (problem.empty()) exit_cleanup_note_saved();
  exit_cleanup_save_end();
  return problem;
}

std::string CSweepSeeds::TrainSeed(size_t k, int job) {
  const RunSetting& setting = tasks_[k];
  Trainer trainer(setting);
  SeedSummary summary = empty_summary(setting.seed);
  SeedCurvePoints curve;
  const long long first_counted = std::max(0LL, setting.examples - setting.report);
  CsvRecord rows_before;  // of a CSV file that goes on: the seed's rows in it
  if (resumes_) {
    const std::string path = seed_checkpoint_path(options_.resume, setting.seed);
    // Read on this thread, its memory gone once the run is back.
    Checkpoint checkpoint;
    if (!ReadSeedFile(k, &checkpoint)) return std::string();
    const std::string problem =
        restore_run(checkpoint, "'" + path + "'", &trainer, &summary, nullptr, &curve);
    if (!problem.empty()) return problem;
    if (continues_) {
      // The seed's rows, checked at the start, cut back to its checkpoint.
      rows_before = files_[k].record;
      std::lock_guard<std::mutex> hold(mutex);
      const std::string cut = results[k].csv->Cut(static_cast<size_t>(rows_before.bytes));
      if (!cut.empty()) return cut;
    }
    trainer.ResumeSumsFrom(first_counted);
  } else {
    trainer.CountSumsFrom(first_counted);
  }
  RowSpill* csv = nullptr;
  if (csv_file_ != nullptr) {
    std::lock_guard<std::mutex> hold(mutex);
    if (!results[k].csv) results[k].csv.reset(new RowSpill(spill_directory_));
    csv = results[k].csv.get();
  }
  auto save = [this, k](const Checkpoint& checkpoint) { return Save(k, checkpoint); };
  CSeedRows<decltype(save)> rows(*this, trainer, csv, setting, job, cancel_, save, rows_before,
                                 continues_);
  const SeedRowsEnd end = train_seed_rows(
      {setting, &trainer, &summary, nullptr, &curve, csv != nullptr ? &rows.record() : nullptr},
      examples_between_looks(setting.hidden), options_.save_every, !options_.save.empty(), rows);
  if (end.stopped || !end.error.empty()) return end.error;
  if (end.final_state) {
    const std::string problem = Save(k, *end.final_state);
    if (!problem.empty()) return problem;
  }
  windows[job] = std::numeric_limits<double>::quiet_NaN();
  {
    std::lock_guard<std::mutex> hold(mutex);
    results[k].summary = summary;
    results[k].end = rows.End();
    if (svg_) results[k].curve = curve.Points();
    if (svg_)
      for (int g = 0; g < 2; ++g) pooled[g].Add(trainer.sums(g));
    results[k].done = true;
  }
  finished.notify_one();
  return std::string();
}
