// The learning curves of CSV files read as a stream: what --summarize keeps
// of each run while the rows go past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "train/cli/setting.h"
#include "train/core/rows.h"
#include "train/output/sweep_chart.h"
#include "train/runs/summary.h"

// The last rows of a run as read, at most kKeptRows of them, so that a row
// that a later file repeats (a run resumed after a kill -9 writes again the
// rows after its checkpoint) can be told equal to the one it repeats: each
// row's examples and a digest of its fields but examples_per_second.
class CKeptRows {
 public:
  static constexpr std::size_t kKeptRows = 1024;

  void Add(long long examples, std::size_t digest);
  // Whether a row at examples is kept, and then its digest.
  bool Find(long long examples, std::size_t* digest) const;

 private:
  struct Row {
    long long examples;
    std::size_t digest;
  };
  std::vector<Row> rows_;  // a ring once full, the oldest at start_
  std::size_t start_ = 0;
};

// What --summarize keeps of one run (a seed in a setting) while its rows
// stream past: its summary so far, what its next row must continue, and for
// a chart its bounded curve. Nothing grows with the rows.
struct SummarizedRun {
  SeedSummary summary;
  long long last_examples = 0;  // of the run's last row; 0 before the first
  double last_smallest = 0.0;   // its smallest window; +inf: none yet
  SeedCurvePoints curve;        // only when the reader keeps curves
  // The examples the run was made for (its last row's planned_examples);
  // 0 when its files do not record them.
  long long planned = 0;
  RunEnd end;                   // the end of the run, from its planned examples
  CKeptRows kept;               // its last rows, for a repeat in a later part
  int part = -1;                // the part (see CurveReader) of the last row read of it
  long long part_examples = 0;  // the examples of that row, taken or repeated

  // The end of the run; NaN when it is not known or no window closed in it.
  double End() const { return end.Value(); }
  // Whether the rows stop before the examples the run was made for.
  bool Short() const { return planned > 0 && last_examples < planned; }
};

// The runs of one setting, by seed.
struct SettingRuns {
  // As printed: "16 hidden units, rtrl at rate 1, a row every 10000
  // examples", or kSettingNotRecorded for files without the setting.
  std::string name;
  std::map<std::uint32_t, SummarizedRun> runs;
  bool recorded = false;  // whether the files record it; then setting holds it
  RunSetting setting;     // its rule, rate, ring, hidden units and report
  int files = 0;          // files that hold rows of it
  int last_file = -1;     // the last of them, while counting

  // The name with the examples its runs were made for before it, when the
  // files record them ("1000000 examples, 16 hidden units, ..."; runs made
  // for different counts: "500000 to 1000000 examples, ...").
  std::string Label() const;
  // The most examples its runs were made for; 0 when not recorded.
  long long MostPlanned() const;
};

// The name of the group of rows whose files do not record their setting.
extern const char* const kSettingNotRecorded;

// Reads CSV files one after another as a stream, a line at a time. A file
// begins with a header line naming at least the columns seed, examples,
// mean_window_sum, smallest_window_sum and accuracy, in any order, and
// either all or none of the setting columns method, learning_rate, ring,
// hidden and report, and with them maybe planned_examples (the examples
// the run was made for, at least the row's); a header line may come again (files joined with cat),
// blank lines are skipped, and so is a UTF-8 byte-order mark at the start
// of a line. Rows of one seed in one setting are one run, in the order
// read: a later file may continue it (a resumed run), and may repeat rows
// of it read before (those a resumed run writes again after a kill -9), each
// the same in every field but examples_per_second, the first kept; any
// other row at or before the run's last examples is an error, as is any
// figure that cannot be (a window sum that is not a decimal number from 0
// up, a smallest window that rises, an accuracy outside 0 to 1). A part is
// what a header line begins, a file or a file of those joined with cat: a
// run's rows ascend within each part, and a row repeats only those of an
// earlier part, among the last CKeptRows::kKeptRows rows of its run.
class CurveReader {
 public:
  explicit CurveReader(bool keep_curves) : keep_curves_(keep_curves) {}

  // Reads one file, named name in messages. Returns an empty string, or
  // one line: "cannot read 'name': why", "name: what" (an empty file) or
  // "name:line: what".
  std::string Read(std::FILE* stream, const std::string& name);

  // The settings in the order of their first rows.
  const std::vector<SettingRuns>& settings() const { return settings_; }
  bool empty() const { return settings_.empty(); }

 private:
  struct FileState;
  // One complete line of the file; an error text ends the file.
  std::string Take(std::string_view text, FileState* file);
  std::string TakeHeader(FileState* file);
  // The place in settings_ of the setting of a row, added when new.
  std::string FindSetting(FileState* file, size_t* place);
  // A row read, added to the run of its seed in the setting at place.
  // planned: the row's planned examples, 0 when not recorded; report: its
  // setting's examples per row.
  // Counts the file among the setting's files.
  void CountFile(const FileState* file, SettingRuns* setting);
  // digest: of the row's fields but examples_per_second.
  std::string AddRow(FileState* file, std::uint32_t seed, TrainRow row, size_t place,
                     long long planned, long long report, std::size_t digest);

  bool keep_curves_;
  int files_read_ = 0;
  int parts_read_ = 0;       // header lines taken
  std::string digest_text_;  // the fields a digest is taken of, reused
  std::vector<SettingRuns> settings_;
  std::map<std::string, size_t> setting_places_;  // each setting's place in settings_
};
