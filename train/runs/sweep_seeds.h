// What the trainings of a sweep share while they run on their threads:
// the seeds' results, the CSV rows waiting for their turn, the counts that
// the progress line reads, and the flag that ends them all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "process/exit_status.h"
#include "train/cli/options.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/files/row_spill.h"
#include "train/output/sums_grid.h"
#include "train/output/sweep_chart.h"
#include "train/runs/checkpoint.h"
#include "train/runs/summary.h"

// What one seed's training leaves: its summary, and what the files need.
struct SeedResult {
  SeedSummary summary;
  double end = 0.0;                  // its end of run (RunEnd); NaN: not known
  std::unique_ptr<RowSpill> csv;     // its CSV rows, when a CSV file is written
  size_t saved_bytes = 0;            // of them, those up to its last save
  std::vector<AccuracyPoint> curve;  // its chart points, when an SVG file is written
  bool done = false;
};

// What a resumed sweep keeps of a seed's file from the look at it before
// any training (read_resumed_front): the digest that the file must still
// have when its turn comes, and the record of its rows in the CSV file.
struct SeedFile {
  std::string name;          // "'<path>'", for the messages
  std::uint64_t digest = 0;  // checkpoint_digest of the file
  bool has_record = false;   // whether it records its CSV rows
  std::string record_error;  // a record that does not fit: its line
  CsvRecord record;          // those rows, when it has a record
};

class CSweepSeeds {
 public:
  // tasks: the trainings, each a setting with its seed, in the order of
  // the table (a study's setting by setting); first: the first seed's
  // checkpoint as it was read and checked, null when the sweep does not
  // resume (a sweep of one setting); files: then what was looked at of
  // every seed's file, a SeedFile each in the order of the tasks. The
  // other seeds' files are read whole when their turn comes, each refused
  // unless it has the digest it had then.
  CSweepSeeds(const TrainOptions& options, std::vector<RunSetting> tasks, AtomicFile* csv_file,
              bool svg, int jobs, Checkpoint* first, std::vector<SeedFile> files);

  // Begins the CSV file: its header, or with --resume and a --csv that
  // names a regular file, when the first seed's checkpoint records its
  // rows, the file's header and rows, each seed's back with it and checked
  // at once against its checkpoint's record, before any training, to be
  // cut back to it and gone on with when its turn comes (TrainSeed). An
  // empty string, or one line.
  std::string StartCsv();
  // Whether the CSV file goes on from the checkpoints (StartCsv).
  bool continues() const { return continues_; }
  // Whether the rows have the task and truncation columns: false when the
  // file goes on as one made before them (StartCsv).
  bool task_columns() const { return task_columns_; }
  // The loop of a thread: trains the next seed not yet taken until none is
  // left or the sweep ends. job: the thread's number, for its window.
  void Work(int job);
  // Ends every training at its next look at the flag.
  void Cancel() { cancel_ = true; }
  // Into *text, the rows of seeds from on up to each one's last save (of a
  // seed that goes on and has not saved again, those checked at the
  // start), in seed order; call with mutex held. An empty string, or one
  // line.
  std::string SavedRows(size_t from, std::string* text) const;

  // Guards results, spill_error, printed, pooled and the CSV file, which a
  // save puts in place; finished is notified when a seed is done or fails.
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<SeedResult> results;
  std::string spill_error;  // the first failure of a training or its files
  // A seed's file that fails as --resume's does: its whole message (a usage
  // error's with its second line) and the status; empty: none.
  std::string failure_text;
  int failure_status = kExitFile;
  size_t printed = 0;  // seeds whose rows are in the CSV file
  // Of a CSV file that goes on without --save-every: the copy of it that a
  // signal puts under the name, the rows of the seeds printed and those of
  // the others as they were saved (SavedRows).
  std::unique_ptr<PendingFile> kept_copy{new PendingFile};
  // The last examples of every seed, for the SVG file: the grids of the
  // sweep's task (carry's two, the first alone for the others).
  SumsGrid pooled[2];
  std::atomic<long long> trained{0};
  // The last complete window of the training on each thread; NaN: none.
  std::vector<std::atomic<double>> windows;

 private:
  // Trains seed number k; an empty string, or what failed.
  std::string TrainSeed(size_t k, int job);
  // A seed's save: the CSV file with every seed's rows up to its own last
  // save (with --save-every), then the seed's checkpoint.
  std::string Save(size_t k, const Checkpoint& checkpoint);
  void Failed(const std::string& what);
  // The checkpoint file of task k under the name of path.
  std::string TaskPath(const std::string& path, size_t k) const;
  // Seed number k's rows in the CSV file that the sweep goes on with,
  // checked against what its checkpoint records; an empty string, or one
  // line.
  std::string CheckRows(size_t k);
  // Reads the checkpoint of seed number k into *checkpoint; false when it
  // fails, with failure_text and failure_status set.
  bool ReadSeedFile(size_t k, Checkpoint* checkpoint);

  const TrainOptions& options_;
  const std::vector<RunSetting> tasks_;
  AtomicFile* csv_file_;
  const bool svg_;
  const std::string spill_directory_;
  const bool resumes_;
  bool continues_ = false;  // the CSV file goes on from the checkpoints
  // false: it goes on as a file made before the task and truncation columns
  bool task_columns_ = true;
  Checkpoint* first_;  // the first seed's file until its training takes it
  const std::vector<SeedFile> files_;
  std::atomic<size_t> next_seed_{0};
  std::atomic<bool> cancel_{false};
};
