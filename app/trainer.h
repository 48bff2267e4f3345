// rtrl-train: the training of rtrl-adder without a screen, at full speed,
// with a learning curve.
//
// The same network (ring of kRing copies, kInputs inputs, kOutputs outputs,
// kHidden hidden units unless told otherwise), the same example stream
// (make_example, seeded with seed_random), the same training step
// (C_RNN::Evaluate) and the same window statistics (WindowStats) as the
// interactive program. Every --report examples make one row:
//
//   examples     examples trained so far
//   mean window  mean of the complete-window sums that closed in the row
//   smallest     smallest complete-window sum so far (WindowStats::smallest)
//   accuracy     share of the row's examples whose four output bits were all
//                on the right side of 0.5
//   examples/s   training speed over the row (the one column that is not
//                the same from run to run)
//
// Everything but main lives here, so that the tests drive the same code:
// parse_train_options (pure), Trainer (one network and its statistics),
// run_train (the loop, the rows, the progress line, the CSV and SVG files).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/driver.h"

class C_RNN;

// What the command line asks for.
struct TrainOptions {
  long long examples = 1000000;
  std::uint32_t seed = 0;
  bool seed_given = false;  // false: the caller draws one from the clock
  long long report = 10000;
  int hidden = kHidden;
  std::string csv;  // empty: no CSV file
  std::string svg;  // empty: no SVG file
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Upper bounds of the numeric options. The cost of one example grows with
// the fourth power of the hidden units, its memory with the third.
constexpr long long kMaxExamples = 1000000000000LL;
constexpr int kMaxHidden = 128;

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFile = 1;         // a file could not be written
constexpr int kExitUsage = 2;        // a bad option or value
constexpr int kExitInterrupted = 130;

struct ParsedOptions {
  bool ok = false;
  TrainOptions options;
  std::string error;  // one line, naming the option, when !ok
};

// GNU-style long options, "--name value" or "--name=value"; the last of a
// repeated option wins. Reads nothing but its argument (no clock, no files).
ParsedOptions parse_train_options(const std::vector<std::string>& args);

// The --help text.
std::string train_help_text();

// A seed from the clock, for runs without --seed.
std::uint32_t seed_from_clock();

// One row of the learning curve.
struct TrainRow {
  long long examples = 0;      // examples trained so far
  long long row_examples = 0;  // examples in this row
  int windows = 0;             // complete windows that closed in this row
  double mean_window = 0.0;    // mean of their sums; NaN when windows == 0
  double smallest = 0.0;       // smallest complete-window sum so far (+inf before the first)
  double accuracy = 0.0;       // share of this row's examples with all bits right
  double per_second = 0.0;     // examples per second over the row (set by run_train)
};

// True when all outputs that have a target were on the target's side of
// 0.5 in the copy that ran the fifth step of the example just trained (the
// copy before index). The stop unit is not counted; 0.5 itself is wrong.
bool all_bits_right(C_RNN& network, int bits);

// One network trained on the example stream, with its statistics. The
// random source is the program's single one: the constructor seeds it, and
// only one Trainer may train at a time if runs are to be repeatable.
class Trainer {
 public:
  Trainer(int hidden, std::uint32_t seed);
  ~Trainer();
  Trainer(const Trainer&) = delete;
  Trainer& operator=(const Trainer&) = delete;

  // Trains on the next count examples of the stream.
  void Train(long long count);
  // Closes the current row and starts the next one.
  TrainRow TakeRow();

  long long examples() const { return examples_; }
  const WindowStats& stats() const { return stats_; }
  C_RNN& network() { return *network_; }

 private:
  std::unique_ptr<C_RNN> network_;
  CVector<double> input_;
  CVector<double> target_;
  WindowStats stats_;
  long long examples_ = 0;
  // The current row.
  long long row_examples_ = 0;
  long long row_right_ = 0;
  int row_windows_ = 0;
  double row_window_total_ = 0.0;  // window sums added in closing order
};

// The rows as the person at the terminal reads them, and as the CSV file
// holds them (every number to full precision).
std::string table_header();
std::string table_row(const TrainRow& row);
std::string csv_header();
std::string csv_row(const TrainRow& row);

// The learning curve as one self-contained SVG document: the mean window
// sum on a logarithmic axis and the accuracy on a second axis (0 to 1),
// against examples.
std::string svg_document(const std::vector<TrainRow>& rows, const TrainOptions& options);

// Writes text to path through a temporary file in the same directory,
// renamed over path at the end; nothing is left under either name on
// failure. Returns an empty string, or a one-line error naming the file.
class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file, so that an unwritable path fails before the
  // training starts.
  std::string Open();
  // Writes the text into the temporary file and renames it to the path.
  std::string Commit(const std::string& text);

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
};

// The whole run: training, rows on out, the summary line, the progress line
// on progress (null: none), the files. stop, when not null, is polled
// between examples; once it is set the run ends with kExitInterrupted and
// writes no file. Returns the exit status.
int run_train(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              const volatile std::sig_atomic_t* stop = nullptr);
