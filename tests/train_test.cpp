// rtrl-train: option parsing, the rows against a second network trained
// here, pinned rows of a seeded run, the CSV and SVG files, and the file
// failure paths.
#include <dirent.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arrays/checked_array.h"
#include "task/adder.h"
#include "train/atomic_file.h"
#include "train/chart_points.h"
#include "train/csv.h"
#include "train/exit_cleanup.h"
#include "train/format.h"
#include "train/options.h"
#include "train/progress_line.h"
#include "train/row_spill.h"
#include "train/run.h"
#include "train/sums_grid.h"
#include "train/summarize.h"
#include "train/summary.h"
#include "train/sweep.h"
#include "train/sweep_chart.h"
#include "train/svg_chart.h"
#include "train/trainer.h"
#include "network/random_source.h"
#include "network/rnn.h"

namespace {

// ---------------------------------------------------------------- helpers

std::vector<std::string> split(const std::string& text, char separator) {
  // A text that ends in the separator yields no empty last part, so a file of three full lines
  // splits into three. Empty fields inside stay: "7,10,,,0.5" gives five parts, two of them empty.
  // The line counts and the CSV column indexes below rest on both.
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Rewinding first lets the caller pass a stream that it has just written: the rewind flushes the
// pending output and makes the switch from writing to reading legal. On a FIFO, which cannot seek,
// the rewind has no effect and reading takes what arrives until the writer closes.
std::string read_stream(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care whether a file exists ask entries instead.
std::string read_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return std::string();
  return read_stream(f.get());
}

// Subdirectories and links count like files; the two dot entries do not. A directory that cannot
// be opened gives an empty set. Being a set, the result compares directly with the exact content
// that a test expects, whatever order readdir gives.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

// A fresh directory, removed with its files at the end of the test.
class ScratchDir {
 public:
  // mkdtemp writes the name it made over the six X in place, hence the writable buffer. If it
  // fails, path is empty; entries then finds nothing, and the destructor has nothing to remove.
  ScratchDir() {
    std::string pattern = testing::TempDir() + "rtrl_train_XXXXXX";
    path = ::mkdtemp(&pattern[0]) ? pattern : std::string();
  }
  // Removal goes one level deep: a subdirectory goes only when it is empty. remove acts on a
  // symbolic link itself and not on what it points to, so the links to devices that some tests
  // make here leave the devices alone.
  ~ScratchDir() {
    for (const std::string& name : entries(path)) {
      std::string full = path + "/" + name;
      if (std::remove(full.c_str()) != 0) ::rmdir(full.c_str());
    }
    ::rmdir(path.c_str());
  }
  std::string path;
};

// run_train with its two streams captured.
struct RunResult {
  int status;
  std::string out, err;
};

// Passing a stop flag that is already nonzero makes an interruption repeatable, with no signal and
// no timing involved. Temporary files as streams need no reader at the other end, so the run
// cannot block on them, and both are read back before closing, because closing deletes them.
RunResult run(const TrainOptions& options, const volatile std::sig_atomic_t* stop = nullptr) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.status = run_train(options, out, err, nullptr, stop);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// seed_given is set because these options stand for a single run. Tests of a sweep set it back to
// false and fill seeds, which is the state that parsing --seeds leaves.
TrainOptions short_run(long long examples, long long report, int hidden, std::uint32_t seed) {
  TrainOptions o;
  o.examples = examples;
  o.report = report;
  o.hidden = hidden;
  o.seed = seed;
  o.seed_given = true;
  return o;
}

// The reproducible part of a row: everything but the speed.
std::string row_key(const TrainRow& r) {
  char b[200];
  // %a prints a double exactly, in hexadecimal, so equal keys mean figures equal to the last bit,
  // and a NaN mean can be matched as text, which == would never allow. The buffer has room: two
  // counts of up to 20 characters, one of 11, three doubles of up to 24 and five spaces make 128.
  std::snprintf(b, sizeof b, "%lld %lld %d %a %a %a", r.examples, r.row_examples, r.windows,
                r.mean_window, r.smallest, r.accuracy);
  return b;
}

std::vector<TrainRow> trainer_rows(const TrainOptions& o) {
  // A training without files or printing, cut as a run cuts it: 130 examples with a row every 50
  // give steps of 50, 50 and 30. TakeRow has to follow each Train, since a row covers the examples
  // since the row before it.
  Trainer trainer(o.hidden, o.seed, o.ring);
  std::vector<TrainRow> rows;
  while (trainer.examples() < o.examples) {
    trainer.Train(std::min(o.report, o.examples - trainer.examples()));
    rows.push_back(trainer.TakeRow());
  }
  return rows;
}

// ---------------------------------------------------------------- options

TEST(TrainOptions, Table) {
  using Check = std::function<void(const TrainOptions&)>;
  // The defaults are pinned on a fresh struct here and again after parsing no arguments below, so
  // neither the struct nor the parser can drift from them unnoticed.
  const TrainOptions defaults;
  EXPECT_EQ(defaults.examples, 1000000);
  EXPECT_EQ(defaults.report, 10000);
  EXPECT_EQ(defaults.hidden, 16);
  const struct {
    std::vector<std::string> args;
    Check check;
  } good[] = {
      {{}, [](const TrainOptions& o) {
         EXPECT_EQ(o.examples, 1000000);
         EXPECT_FALSE(o.seed_given);
         EXPECT_EQ(o.report, 10000);
         EXPECT_EQ(o.hidden, 16);
         EXPECT_EQ(o.csv, "");
         EXPECT_EQ(o.svg, "");
         EXPECT_FALSE(o.quiet || o.help || o.version);
       }},
      {{"--examples", "2000"}, [](const TrainOptions& o) { EXPECT_EQ(o.examples, 2000); }},
      {{"--examples=2000"}, [](const TrainOptions& o) { EXPECT_EQ(o.examples, 2000); }},
      {{"--examples=1000000000000"},
       [](const TrainOptions& o) { EXPECT_EQ(o.examples, 1000000000000LL); }},
      {{"--seed", "0"}, [](const TrainOptions& o) {
         // Zero is a valid seed, so only seed_given can tell a seed of 0 that was asked for from
         // no seed at all.
         EXPECT_TRUE(o.seed_given);
         EXPECT_EQ(o.seed, 0u);
       }},
      {{"--seed=4294967295"}, [](const TrainOptions& o) {
         EXPECT_TRUE(o.seed_given);
         // This is the largest 32-bit unsigned value; 4294967296 stands among the refused values
         // below. The other limits are held from both sides in the same way: 128 and 129 hidden
         // units, 1024 and 1025 jobs, a ring of 8 and of 9.
         EXPECT_EQ(o.seed, 4294967295u);
       }},
      {{"--report", "25"}, [](const TrainOptions& o) { EXPECT_EQ(o.report, 25); }},
      {{"--report=1"}, [](const TrainOptions& o) { EXPECT_EQ(o.report, 1); }},
      {{"--hidden", "1"}, [](const TrainOptions& o) { EXPECT_EQ(o.hidden, 1); }},
      {{"--hidden=128"}, [](const TrainOptions& o) { EXPECT_EQ(o.hidden, 128); }},
      {{"--csv", "a.csv", "--svg=b.svg"}, [](const TrainOptions& o) {
         EXPECT_EQ(o.csv, "a.csv");
         EXPECT_EQ(o.svg, "b.svg");
       }},
      // A value may itself begin with dashes or hold '='.
      {{"--csv", "--x=y"}, [](const TrainOptions& o) { EXPECT_EQ(o.csv, "--x=y"); }},
      {{"--quiet"}, [](const TrainOptions& o) { EXPECT_TRUE(o.quiet); }},
      {{"--help"}, [](const TrainOptions& o) { EXPECT_TRUE(o.help); }},
      {{"--version"}, [](const TrainOptions& o) { EXPECT_TRUE(o.version); }},
      // The last of a repeated option wins.
      {{"--examples=5", "--examples", "7"}, [](const TrainOptions& o) { EXPECT_EQ(o.examples, 7); }},
      {{}, [](const TrainOptions& o) {
         EXPECT_TRUE(o.seeds.empty());
         EXPECT_EQ(o.jobs, 0) << "0: one job per usable core";
         EXPECT_EQ(o.ring, 2);
         EXPECT_FALSE(o.summarize);
       }},
      {{"--seeds", "3-5", "--jobs=2"}, [](const TrainOptions& o) {
         // The range is expanded while parsing, so 3-5 becomes three seeds. seed_given stays
         // false, as it belongs to --seed alone.
         EXPECT_EQ(o.seeds, (std::vector<std::uint32_t>{3, 4, 5}));
         EXPECT_EQ(o.jobs, 2);
         EXPECT_FALSE(o.seed_given);
       }},
      {{"--jobs", "1024"}, [](const TrainOptions& o) { EXPECT_EQ(o.jobs, 1024); }},
      {{"--ring", "2"}, [](const TrainOptions& o) { EXPECT_EQ(o.ring, 2); }},
      {{"--ring=8"}, [](const TrainOptions& o) { EXPECT_EQ(o.ring, 8); }},
      {{"--summarize", "a.csv", "-", "--svg", "c.svg", "b.csv"}, [](const TrainOptions& o) {
         EXPECT_TRUE(o.summarize);
         // Bare names are taken as files only together with --summarize; without it the same a.csv
         // is an unexpected argument in the list below. An option and its value may stand between
         // the files, whose order is kept.
         EXPECT_EQ(o.files, (std::vector<std::string>{"a.csv", "-", "b.csv"}));
         EXPECT_EQ(o.svg, "c.svg");
       }},
  };
  for (const auto& c : good) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("args:" + line);
    ParsedOptions parsed = parse_train_options(c.args);
    // A failed parse ends the test here with the parser's own message, before a check could
    // compare options that mean nothing.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    c.check(parsed.options);
  }

  const struct {
    std::vector<std::string> args;
    // The start of the message, not all of it: the comparison below asks for this text at position
    // 0 and lets more follow.
    const char* error;
  } bad[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-e", "5"}, "unexpected argument '-e'"},
      {{"100"}, "unexpected argument '100'"},
      {{"--"}, "unexpected argument '--'"},
      {{"--examples"}, "option '--examples' needs a value"},
      {{"--csv"}, "option '--csv' needs a value"},
      {{"--examples", "0"}, "bad value '0' for --examples"},
      {{"--examples=-5"}, "bad value '-5' for --examples"},
      {{"--examples=12x"}, "bad value '12x' for --examples"},
      {{"--examples= 12"}, "bad value ' 12' for --examples"},
      {{"--examples=1000000000001"}, "bad value '1000000000001' for --examples"},
      {{"--examples=99999999999999999999999"}, "bad value '99999999999999999999999' for --examples"},
      {{"--examples="}, "bad value '' for --examples"},
      {{"--seed=4294967296"}, "bad value '4294967296' for --seed"},
      {{"--seed", "abc"}, "bad value 'abc' for --seed"},
      {{"--report=0"}, "bad value '0' for --report"},
      {{"--hidden=0"}, "bad value '0' for --hidden"},
      {{"--hidden", "129"}, "bad value '129' for --hidden"},
      {{"--csv="}, "bad value '' for --csv"},
      {{"--svg="}, "bad value '' for --svg"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"--help=1"}, "option '--help' takes no value"},
      // An error wins over --help, whichever comes first.
      {{"--help", "--hidden=0"}, "bad value '0' for --hidden"},
      {{"--jobs=0"}, "bad value '0' for --jobs"},
      {{"--jobs", "1025"}, "bad value '1025' for --jobs"},
      {{"--ring=1"}, "bad value '1' for --ring"},
      {{"--ring", "9"}, "bad value '9' for --ring"},
      {{"--seed", "1", "--seeds", "2-3"}, "--seed and --seeds exclude each other"},
      {{"--summarize"}, "--summarize needs one or more CSV files"},
      {{"--summarize", "a.csv", "--seeds=1-2"}, "--summarize reads CSV files and takes no --seeds"},
      {{"--examples=9", "--summarize", "a.csv"}, "--summarize reads CSV files and takes no --examples"},
      {{"a.csv", "--svg", "b.svg"}, "unexpected argument 'a.csv'"},
  };
  for (const auto& c : bad) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("args:" + line);
    ParsedOptions parsed = parse_train_options(c.args);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.find(c.error), 0u) << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
}

TEST(TrainOptions, HelpNamesEveryOptionAndTheCostOfHiddenUnits) {
  const std::string help = train_help_text();
  for (const char* name : {"--examples", "--seed", "--report", "--hidden", "--csv", "--svg",
                           "--quiet", "--help", "--version", "--seeds", "--jobs", "--ring",
                           "--summarize"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
  // Real-time recurrent learning carries a sensitivity for each pair of unit and weight, and
  // updating them all costs about the fourth power of the units: going from 16 to 32 hidden units
  // is roughly 16 times the work. The help has to say so, because the option looks harmless.
  EXPECT_NE(help.find("fourth power"), std::string::npos);
  EXPECT_NE(help.find("255 on a failed index check or exhausted memory"), std::string::npos);
  // Every line fits a window of 80 columns.
  const std::vector<std::string> lines = split(help, '\n');
  for (size_t k = 0; k < lines.size(); ++k)
    EXPECT_LE(lines[k].size(), 80u) << "line " << k + 1 << ": " << lines[k];
}

// ---------------------------------------------------------------- rows

TEST(AllBitsRight, ReadsTheFifthStepsCopyAndIgnoresTheStopUnit) {
  // An answer is right when each of the first four outputs lies on its target's side of 0.5. The
  // first case has 0.6, 0.4, 0.9, 0.1 against 0.9, 0.1, 0.9, 0.1 and is right although the fifth
  // output, 0.9 against 0.1, is on the wrong side: that one is the stop unit. An output of exactly
  // 0.5 counts as wrong whether its target is high or low.
  const struct {
    double output[5], target[5];
    bool right;
  } cases[] = {
      {{0.6, 0.4, 0.9, 0.1, 0.9}, {0.9, 0.1, 0.9, 0.1, 0.1}, true},
      {{0.6, 0.6, 0.9, 0.1, 0.1}, {0.9, 0.1, 0.9, 0.1, 0.1}, false},
      {{0.6, 0.4, 0.9, 0.5, 0.1}, {0.9, 0.1, 0.9, 0.1, 0.1}, false},  // 0.5 is no side
      {{0.5, 0.4, 0.9, 0.1, 0.1}, {0.9, 0.1, 0.9, 0.1, 0.1}, false},
      {{0.1, 0.1, 0.1, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1, 0.1}, true},
      {{0.1, 0.1, 0.1, 0.9, 0.1}, {0.1, 0.1, 0.1, 0.1, 0.1}, false},
  };
  seed_random(1);
  C_RNN net(kRing, kInputs, kHidden, kOutputs);
  // Both positions are tried because the copy to read moves with index. It is the one just before
  // index in the ring, which with two copies is also the one after it: index 0 reads copy 1, and
  // index 1 reads copy 0.
  for (int index : {0, 1}) {
    net.index = index;
    C_RNNLayer& fifth = *net.n[(index + 1) % 2];
    C_RNNLayer& other = *net.n[index];
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE("case " + std::to_string(n++) + " index " + std::to_string(index));
      for (int j = 0; j < 5; ++j) {
        fifth.output[j] = c.output[j];
        fifth.target[j] = c.target[j];
        // The other copy says the opposite: reading it would flip the answer.
        other.output[j] = 1.0 - c.output[j];
        other.target[j] = c.target[j];
      }
      EXPECT_EQ(all_bits_right(net, kOutputs), c.right);
    }
  }
}

// The rows recomputed from a second network trained here with its own window
// bookkeeping, its own decoding of the output bits and its own row cuts.
TEST(TrainerRows, MatchASecondNetworkTrainedHere) {
  // The cases place the row cuts differently against the windows, which are 25 examples long, as
  // the 20 windows in 500 examples of the pinned rows show. With 70 examples a row, the window of
  // examples 51 to 75 begins in the first row and closes in the second, and must count in the
  // second only.
  const struct {
    long long examples, report;
    int hidden;
    std::uint32_t seed;
    int ring;
  } cases[] = {
      {330, 70, 16, 11, 2},   // windows straddle rows; a short last row
      {120, 10, 4, 5, 2},     // rows in which no window closes
      {200, 200, 7, 99, 2},   // one row
      {100, 1000, 3, 2, 2},   // report beyond the run: one short row
      {150, 50, 6, 8, 3},     // a longer ring
      {100, 30, 5, 4, 8},     // the longest ring
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "examples " << c.examples << " report " << c.report
                                      << " hidden " << c.hidden << " seed " << c.seed
                                      << " ring " << c.ring);
    TrainOptions options = short_run(c.examples, c.report, c.hidden, c.seed);
    options.ring = c.ring;
    const std::vector<TrainRow> rows = trainer_rows(options);

    // The second network, from the program's random source seeded alike:
    // errors and right answers per example.
    seed_random(c.seed);
    // The order matters: seeding, then building the network, then one example before each training
    // step. Both networks draw from a sequence seeded alike, so one draw more, or one in another
    // place, would shift the later ones, and the figures are compared bit by bit.
    C_RNN net(c.ring, kInputs, c.hidden, kOutputs);
    CVector<double> input(kInputs), target(kOutputs);
    std::vector<double> errors;
    std::vector<bool> right;
    for (long long e = 0; e < c.examples; ++e) {
      make_example(input, target);
      errors.push_back(net.Evaluate(input, target));
      // After Evaluate the fifth step's copy is the one before index in the ring. Adding the
      // ring's length before taking the remainder keeps the position from going negative: with
      // ring 3 and index 0 it is (0 + 3 - 1) % 3 = 2.
      const C_RNNLayer& fifth = *net.n[(net.index + c.ring - 1) % c.ring];
      int want = 0, got = 0;
      for (int j = 0; j < kOutputs; ++j) {
        ASSERT_EQ(fifth.target.v[j], target[j]) << "the copy of the fifth step holds the targets";
        // want and got collect one bit per output, so a single comparison of the two numbers
        // compares all the bits: a want of 5 and a got of 7 differ in bit 1, and the example
        // counts as wrong.
        want |= (target[j] > 0.5 ? 1 : 0) << j;
        got |= (fifth.output.v[j] > 0.5 ? 1 : 0) << j;
      }
      right.push_back(want == got);
    }

    // Rounded up, so that a remainder makes a short last row: (330 + 70 - 1) / 70 = 5 rows, the
    // fifth holding the last 50 examples. A report beyond the run gives (100 + 1000 - 1) / 1000 =
    // 1 row.
    const long long expected_rows = (c.examples + c.report - 1) / c.report;
    ASSERT_EQ(static_cast<long long>(rows.size()), expected_rows);
    // Set once before the rows, because the smallest window is that of the run so far and not of
    // the row. Until a window closes it stays infinite, and the rows are expected to carry that
    // infinity.
    double smallest = std::numeric_limits<double>::infinity();
    // This position runs on from row to row, so a window counts in the row in which its last
    // example falls. With 120 examples and a row every 10, windows close at 25, 50, 75 and 100, so
    // rows 2, 4, 7 and 9, counted from zero, have one window and the others none.
    long long next_window_end = kWindow;  // 1-based example that closes the next window
    for (long long r = 0; r < expected_rows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const long long begin = r * c.report, end = std::min(c.examples, begin + c.report);
      int windows = 0;
      double total = 0.0;
      while (next_window_end <= end) {
        double sum = 0.0;  // in example order, as the window adds them
        // The errors are indexed from 0 while the window's end counts from 1, so the window that
        // closes at example 75 adds errors[50] to errors[74]. Adding in another order could round
        // differently and break the exact comparison below.
        for (long long k = next_window_end - kWindow; k < next_window_end; ++k) sum = sum + errors[k];
        total = total + sum;
        windows += 1;
        if (sum < smallest) smallest = sum;
        next_window_end += kWindow;
      }
      long long count_right = 0;
      // The accuracy is taken over the row's own examples, whatever the windows do: in the run of
      // 330 examples the last row divides its right answers by 50.
      for (long long k = begin; k < end; ++k) count_right += right[k] ? 1 : 0;

      const TrainRow& row = rows[r];
      EXPECT_EQ(row.examples, end);
      EXPECT_EQ(row.row_examples, end - begin);
      EXPECT_EQ(row.windows, windows);
      // NaN is unequal to itself, so a row without a window cannot be compared with EXPECT_EQ and
      // has to be asked with isnan.
      if (windows > 0) {
        EXPECT_EQ(row.mean_window, total / windows);
      } else {
        EXPECT_TRUE(std::isnan(row.mean_window));
      }
      EXPECT_EQ(row.smallest, smallest);
      EXPECT_EQ(row.accuracy, static_cast<double>(count_right) / (end - begin));
    }
  }
}

// A run repeated with its seed gives the same rows to the last bit; another
// seed gives other rows.
TEST(TrainerRows, SameSeedSameRows) {
  const TrainOptions o = short_run(400, 100, 16, 4242);
  std::vector<std::string> first, second, other;
  for (const TrainRow& r : trainer_rows(o)) first.push_back(row_key(r));
  for (const TrainRow& r : trainer_rows(o)) second.push_back(row_key(r));
  TrainOptions changed = o;
  changed.seed = 4243;
  for (const TrainRow& r : trainer_rows(changed)) other.push_back(row_key(r));
  // The count is checked first, because two empty lists would be equal too and prove nothing.
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  // And through the whole run, file included.
  ScratchDir dir;
  TrainOptions with_csv = o;
  with_csv.csv = dir.path + "/a.csv";
  ASSERT_EQ(run(with_csv).status, 0);
  with_csv.csv = dir.path + "/b.csv";
  ASSERT_EQ(run(with_csv).status, 0);
  auto strip_speed = [](const std::string& csv) {
    std::string kept;
    for (const std::string& line : split(csv, '\n')) {
      std::vector<std::string> fields = split(line, ',');
      // Field 5, counted from zero, is the examples per second. It is measured by the clock and
      // differs from run to run, while the rest of the line must match as text.
      if (fields.size() > 5) fields.erase(fields.begin() + 5);
      for (size_t k = 0; k < fields.size(); ++k) kept += (k > 0 ? "," : "") + fields[k];
      kept += "\n";
    }
    return kept;
  };
  EXPECT_EQ(strip_speed(read_file(dir.path + "/a.csv")), strip_speed(read_file(dir.path + "/b.csv")));
}

// Rows of seed 1 measured once and written in: every build configuration
// must give these bits.
TEST(TrainerRows, PinnedSeedOne) {
  const struct {
    long long examples;
    int windows;
    // The figures carry enough digits, up to 17, to name one double exactly, since they are
    // compared with EXPECT_EQ. The smallest window covers the run so far, which is why the last
    // two rows repeat 9.540512111920062: no window of the last 500 examples went lower.
    double mean_window, smallest, accuracy;
  } pinned[] = {
      {500, 20, 14.879337191789128, 13.104480379490532, 0.048},
      {1000, 20, 13.911828324210651, 11.312726445704044, 0.1},
      {1500, 20, 13.466508115959858, 9.540512111920062, 0.114},
      {2000, 20, 14.32290973938938, 9.540512111920062, 0.104},
  };
  const std::vector<TrainRow> rows = trainer_rows(short_run(2000, 500, 16, 1));
  ASSERT_EQ(rows.size(), 4u);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(rows[r].examples, pinned[r].examples);
    EXPECT_EQ(rows[r].windows, pinned[r].windows);
    EXPECT_EQ(rows[r].mean_window, pinned[r].mean_window);
    EXPECT_EQ(rows[r].smallest, pinned[r].smallest);
    EXPECT_EQ(rows[r].accuracy, pinned[r].accuracy);
  }
}

// Rows of seed 1 with a ring of three copies, measured once and written in
// like the ones above.
TEST(TrainerRows, PinnedSeedOneRingThree) {
  const struct {
    long long examples;
    int windows;
    double mean_window, smallest, accuracy;
  } pinned[] = {
      {500, 20, 14.678238553925326, 11.882931615299043, 0.086},
      {1000, 20, 13.901911907746769, 10.225832784039751, 0.106},
      {1500, 20, 13.395127790841233, 9.8756912536798875, 0.116},
      {2000, 20, 13.540769861152409, 9.8756912536798875, 0.094},
  };
  TrainOptions options = short_run(2000, 500, 16, 1);
  // The third copy changes the training itself and not only where it is kept: from the first row
  // on, the mean of 14.678 differs from the 14.879 that the same seed gives with two copies above.
  options.ring = 3;
  const std::vector<TrainRow> rows = trainer_rows(options);
  ASSERT_EQ(rows.size(), 4u);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(rows[r].examples, pinned[r].examples);
    EXPECT_EQ(rows[r].windows, pinned[r].windows);
    EXPECT_EQ(rows[r].mean_window, pinned[r].mean_window);
    EXPECT_EQ(rows[r].smallest, pinned[r].smallest);
    EXPECT_EQ(rows[r].accuracy, pinned[r].accuracy);
  }
}

// ---------------------------------------------------------------- output

// Standard output: the seed line, the header, one aligned row per report
// and the summary; the CSV file: its header and the same rows in full.
TEST(TrainRun, StdoutAndCsvHoldTheRows) {
  ScratchDir dir;
  TrainOptions o = short_run(130, 50, 5, 77);
  o.csv = dir.path + "/rows.csv";
  const RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The trainer is run again on its own with the same options. A seeded training repeats exactly,
  // so its rows are what both the table and the CSV file must show: three of them, ending at 50,
  // 100 and 130.
  const std::vector<TrainRow> rows = trainer_rows(o);
  ASSERT_EQ(rows.size(), 3u);

  // The seed line, the header, the rows, the done line, then the grid of
  // right answers per pair of addends in '#' lines.
  std::vector<std::string> out = split(r.out, '\n');
  // An empty grid serves to learn how many lines a grid takes, on the footing that this number
  // does not hang on the counts in it. The output is then two opening lines, three rows, the done
  // line and the grid.
  const std::vector<std::string> grid = split(sums_grid_text(SumsGrid()), '\n');
  ASSERT_EQ(out.size(), 2 + rows.size() + 1 + grid.size()) << r.out;
  for (size_t k = 2 + rows.size() + 1; k < out.size(); ++k) EXPECT_EQ(out[k][0], '#') << out[k];
  // Cutting off the grid makes out.back() the done line, on which the checks after the loop rely.
  out.resize(2 + rows.size() + 1);
  EXPECT_EQ(out[0], "# seed 77, 130 examples, 5 hidden units, rtrl at rate 1, a row every 50 examples");
  EXPECT_EQ(out[1] + "\n", table_header());
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    const std::string& line = out[2 + k];
    // split took the newline off the row, whereas table_header() still ends in one, hence the 1.
    EXPECT_EQ(line.size() + 1, table_header().size()) << "aligned under the header";
    std::istringstream fields(line);
    long long examples;
    std::string mean, smallest;
    double accuracy, rate;
    fields >> examples >> mean >> smallest >> accuracy >> rate;
    ASSERT_FALSE(fields.fail()) << line;
    EXPECT_EQ(examples, rows[k].examples);
    // The table shows rounded figures, so the comparison leaves room: a relative 1e-5 for the
    // window, and 5e-5 for the accuracy, which is half a unit of a fourth decimal. The CSV file
    // further down has to give back the very same doubles instead.
    EXPECT_NEAR(std::strtod(mean.c_str(), nullptr), rows[k].mean_window, 1e-5 * rows[k].mean_window);
    EXPECT_NEAR(accuracy, rows[k].accuracy, 5e-5);
    EXPECT_GT(rate, 0.0);
  }
  EXPECT_EQ(out.back().find("# done: seed 77, 130 examples, "), 0u) << out.back();
  char smallest[64];
  std::snprintf(smallest, sizeof smallest, "; smallest window %.6g; last accuracy %.4f; ",
                rows.back().smallest, rows.back().accuracy);
  EXPECT_NE(out.back().find(smallest), std::string::npos) << out.back();
  // The rows are walked from last to first and each perfect one overwrites the text, so the
  // earliest remains. With no such row the "never" stays.
  std::string first = "accuracy 1 never";
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (it->accuracy == 1.0) first = "accuracy 1 first at " + std::to_string(it->examples);
  EXPECT_EQ(out.back().substr(out.back().rfind("; ") + 2), first);

  const std::vector<std::string> csv = split(read_file(o.csv), '\n');
  ASSERT_EQ(csv.size(), 1 + rows.size());
  EXPECT_EQ(csv[0],
            "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second,"
            "method,learning_rate,ring,hidden,report");
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("csv row " + std::to_string(k));
    const std::vector<std::string> f = split(csv[1 + k], ',');
    ASSERT_EQ(f.size(), 11u) << csv[1 + k];
    EXPECT_EQ(f[0], "77") << "the seed of a single run is the first column too";
    EXPECT_EQ(std::stoll(f[1]), rows[k].examples);
    // Every figure reads back as the same double.
    EXPECT_EQ(std::strtod(f[2].c_str(), nullptr), rows[k].mean_window);
    EXPECT_EQ(std::strtod(f[3].c_str(), nullptr), rows[k].smallest);
    EXPECT_EQ(std::strtod(f[4].c_str(), nullptr), rows[k].accuracy);
    EXPECT_GT(std::strtod(f[5].c_str(), nullptr), 0.0);
    EXPECT_EQ(f[6] + "," + f[7] + "," + f[8] + "," + f[9] + "," + f[10], "rtrl,1,2,5,50")
        << "the setting that made the row";
  }
}

// Before the first window closes there is no window figure: "-" for the
// person, an empty field in the CSV file.
TEST(TrainRun, RowsWithoutAWindowShowNoFigure) {
  // Filled by hand like a row taken before example 25: no window closed, the mean not a number,
  // the smallest window still infinite.
  TrainRow row;
  row.examples = 10;
  row.row_examples = 10;
  row.windows = 0;
  row.mean_window = std::numeric_limits<double>::quiet_NaN();
  row.smallest = std::numeric_limits<double>::infinity();
  row.accuracy = 0.5;
  row.per_second = 100;
  EXPECT_EQ(csv_row(7, row, "snap1,0.5,2,9,10"), "7,10,,,0.5,100.0,snap1,0.5,2,9,10\n");
  std::istringstream fields(table_row(row));
  std::string examples, mean, smallest;
  fields >> examples >> mean >> smallest;
  EXPECT_EQ(mean, "-");
  EXPECT_EQ(smallest, "-");
  // A window that is not a number is shown as such, not hidden.
  row.windows = 1;
  // Whether the mean is left out hangs on the count of windows, not on the value: with windows at
  // 1 the same NaN is written as nan. The smallest window is still infinite here and stays an
  // empty field.
  EXPECT_EQ(csv_row(7, row, "rtrl,1,3,16,10"), "7,10,nan,,0.5,100.0,rtrl,1,3,16,10\n");
}

// ---------------------------------------------------------------- SVG

// Checks that every tag is closed in order; returns the first fault.
std::string tag_fault(const std::string& xml) {
  // A stack of open names: an opening tag pushes its name, a closing one must match the top and
  // pops it, and a tag that ends in '/' does neither. What remains at the end was never closed.
  // The scan takes the first '>' after a '<' as the end of the tag, so it suits documents without
  // a '>' inside attribute values.
  std::vector<std::string> open;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    size_t close = xml.find('>', at);
    if (close == std::string::npos) return "unclosed '<' at " + std::to_string(at);
    std::string tag = xml.substr(at + 1, close - at - 1);
    if (tag.empty()) return "empty tag";
    if (tag[0] == '/') {
      // Tags closed out of order are caught by the top of the stack: if g and then text are opened
      // and g is closed first, the top is text and the result names the stray g.
      if (open.empty() || open.back() != tag.substr(1)) return "stray </" + tag.substr(1) + ">";
      open.pop_back();
    } else if (tag.back() != '/') {
      // Only the name is kept, up to the first space, as the closing tag repeats no attributes.
      // Without a space find gives npos, and substr takes the whole tag.
      open.push_back(tag.substr(0, tag.find(' ')));
    }
  }
  return open.empty() ? std::string() : "unclosed <" + open.back() + ">";
}

// The coordinates of every polyline.
std::vector<std::vector<std::pair<double, double>>> polylines(const std::string& svg) {
  std::vector<std::vector<std::pair<double, double>>> lines;
  for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) {
    // The 8 is the length of the attribute's name with its equals sign and opening quote, so begin
    // stands on the first coordinate. The list is then read at white space into pairs, and each
    // pair is cut at its comma: "90.0,410.0" becomes 90 and 410.
    size_t begin = svg.find("points=\"", at) + 8;
    std::string points = svg.substr(begin, svg.find('"', begin) - begin);
    lines.emplace_back();
    std::istringstream in(points);
    std::string pair;
    while (in >> pair) {
      size_t comma = pair.find(',');
      lines.back().emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
    }
  }
  return lines;
}

// The centres of the dots (circles) of an SVG document.
std::vector<std::pair<double, double>> dots(const std::string& svg) {
  std::vector<std::pair<double, double>> centres;
  for (size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) {
    // Both attributes are searched from the start of the tag, and the 4 skips name, equals sign
    // and quote. stod stops at the closing quote, so the end of the number need not be looked up.
    // The dots come in the order of the document.
    size_t x = svg.find("cx=\"", at) + 4, y = svg.find("cy=\"", at) + 4;
    centres.emplace_back(std::stod(svg.substr(x)), std::stod(svg.substr(y)));
  }
  return centres;
}

TEST(TrainSvg, WellFormedSelfContainedAndInsideThePlot) {
  ScratchDir dir;
  // 600 examples with a row every 50 give 12 rows. Each holds two windows of 25 examples, so the
  // window line has no gap and both curves are expected with 12 points.
  TrainOptions o = short_run(600, 50, 6, 3);
  o.svg = dir.path + "/curve.svg";
  ASSERT_EQ(run(o).status, 0);
  const std::string svg = read_file(o.svg);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(tag_fault(svg), "");
  // No script, no link and no reference to another resource may appear, so that the chart can be
  // opened on its own.
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_EQ(svg.find("url("), std::string::npos);
  for (const char* label : {">examples<", "accuracy (right axis)", "mean window sum (left axis)",
                            "seed 3", ">0.0<", ">1.0<", ">10<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;

  // One point per row on each curve, in order, inside the plot area.
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.size(), 12u);
    for (size_t k = 0; k < line.size(); ++k) {
      // The plot area spans 90 to 710 across and 70 to 410 down. In SVG y grows downwards, so 410
      // is the bottom edge; later tests compute positions from this edge and the height of 340.
      EXPECT_GE(line[k].first, 90.0);
      EXPECT_LE(line[k].first, 710.0);
      EXPECT_GE(line[k].second, 70.0);
      EXPECT_LE(line[k].second, 410.0);
      if (k > 0) {
        EXPECT_GT(line[k].first, line[k - 1].first);
      }
    }
    EXPECT_DOUBLE_EQ(line.back().first, 710.0) << "the last row at the right edge";
  }
}

// The accuracy maps 0 to the bottom and 1 to the top, and the window line
// breaks where a row closed no window; the decades enclose every mean.
TEST(TrainSvg, ScalesAndBreaks) {
  std::vector<TrainRow> rows(4);
  // Only the second row lacks a window, which cuts the window line into a lone first row, drawn as
  // a dot, and a line through rows three and four. The means reach from 0.02 to 5, so the decades
  // that enclose them go from 0.01 to 10.
  const double means[] = {5.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.02};
  const double accuracies[] = {0.0, 0.25, 0.5, 1.0};
  for (int k = 0; k < 4; ++k) {
    rows[k].examples = 25 * (k + 1);
    rows[k].windows = std::isnan(means[k]) ? 0 : 1;
    rows[k].mean_window = means[k];
    rows[k].accuracy = accuracies[k];
  }
  const std::string svg = svg_document(rows, short_run(100, 25, 16, 1));
  EXPECT_EQ(tag_fault(svg), "");
  const auto lines = polylines(svg);
  ASSERT_EQ(lines.size(), 2u) << "a window line of two rows, one accuracy line";
  const auto lone = dots(svg);
  ASSERT_EQ(lone.size(), 1u) << "the window's first run, a single row, is a dot";
  EXPECT_EQ(lines[0].size(), 2u);
  const auto& accuracy = lines[1];
  ASSERT_EQ(accuracy.size(), 4u);
  EXPECT_DOUBLE_EQ(accuracy[0].second, 410.0);
  // An accuracy p lies at 410 - 340 p, so 0.25 is 85 above the bottom, at 325.
  EXPECT_DOUBLE_EQ(accuracy[1].second, 325.0);
  EXPECT_DOUBLE_EQ(accuracy[3].second, 70.0);
  // Decades 10^-2 to 10^1: 5.0 sits at log10(5) - (-2) = 2.699 of 3 decades.
  EXPECT_DOUBLE_EQ(lone[0].first, accuracy[0].first);
  // The window axis is logarithmic: 5.0 lies 340 * 2.699 / 3 = 305.9 above the bottom, at about
  // 104.1, and 0.02 lies 34.1 above it, at about 375.9. The tolerance leaves room for coordinates
  // that are rounded when written.
  EXPECT_NEAR(lone[0].second, 410.0 - 340.0 * (std::log10(5.0) + 2) / 3, 0.06);
  EXPECT_NEAR(lines[0][1].second, 410.0 - 340.0 * (std::log10(0.02) + 2) / 3, 0.06);
  for (int d : {-2, -1, 0, 1})
    EXPECT_NE(svg.find(">10<tspan dy=\"-6\" font-size=\"9\">" + std::to_string(d) + "<"),
              std::string::npos)
        << "decade " << d;
  // The decades next to the ones needed must not be labelled: the axis ends at the nearest powers
  // of ten around the data.
  EXPECT_EQ(svg.find("font-size=\"9\">-3<"), std::string::npos);
  EXPECT_EQ(svg.find("font-size=\"9\">2<"), std::string::npos);
}

// ---------------------------------------------------------------- files

TEST(TrainFiles, UnwritablePathsFailWithOneAndLeaveNothing) {
  ScratchDir dir;
  // A directory that already has the target's name cannot be replaced by a file. This failure does
  // not hang on permissions, so it also occurs for root.
  ASSERT_EQ(::mkdir((dir.path + "/taken").c_str(), 0755), 0);
  const std::string missing = dir.path + "/no/such/dir/rows.csv";
  const std::string taken = dir.path + "/taken";
  const struct {
    // named is the path that the message has to quote, whichever of the two options carried it.
    std::string csv, svg, named;
  } cases[] = {
      {missing, "", missing},
      {"", missing, missing},
      {taken, "", taken},
      {"", taken, taken},
      // The good file of a failing run is not written either.
      {dir.path + "/good.csv", taken, taken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("csv '" + c.csv + "' svg '" + c.svg + "'");
    TrainOptions o = short_run(50, 25, 3, 1);
    o.csv = c.csv;
    o.svg = c.svg;
    const RunResult r = run(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("rtrl-train: cannot write '" + c.named + "': "), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "") << "fails before the training";
    // The directory made above is all that may be left, and it must still be empty: neither a
    // target nor the temporary file of one that could have been written, such as good.csv in the
    // last case.
    EXPECT_EQ(entries(dir.path), std::set<std::string>{"taken"});
    EXPECT_TRUE(entries(taken).empty());
  }
}

TEST(TrainFiles, WrittenFilesLeaveNoTemporaryAndReplaceOld) {
  ScratchDir dir;
  const std::string csv = dir.path + "/rows.csv";
  {
    // Old content under the target's name. The stream is closed at the end of the block, so the
    // text is in the file before the run replaces it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(csv.c_str(), "w"), std::fclose);
    std::fputs("old content\n", f.get());
  }
  TrainOptions o = short_run(50, 25, 3, 1);
  o.csv = csv;
  o.svg = dir.path + "/curve.svg";
  ASSERT_EQ(run(o).status, 0);
  EXPECT_EQ(entries(dir.path), (std::set<std::string>{"rows.csv", "curve.svg"}));
  EXPECT_EQ(read_file(csv).rfind("seed,examples,", 0), 0u);
  struct stat info;
  ASSERT_EQ(::stat(o.svg.c_str(), &info), 0);
  // 0044 are the read bits of group and others, and one of them is enough. Under a umask that
  // takes both away, such as 077, this check would fail.
  EXPECT_NE(info.st_mode & 0044, 0u) << "not left private like a temporary file";
}

TEST(TrainFiles, AnInterruptedRunWritesNoFile) {
  ScratchDir dir;
  TrainOptions o = short_run(1000000, 100, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // The flag is up before the run begins, so the run stops ahead of its first example and the
  // count in the notice is exactly 0. The status 130 is 128 + 2, the shell's number for a program
  // ended by SIGINT.
  volatile std::sig_atomic_t stop = 1;
  const RunResult r = run(o, &stop);
  EXPECT_EQ(r.status, 130);
  EXPECT_NE(r.err.find("interrupted after 0 examples"), std::string::npos) << r.err;
  EXPECT_TRUE(entries(dir.path).empty());
}

// ---------------------------------------------------------------- seeds

// Good lists give their seeds ascending, each once; bad ones a line that
// names the value, which main turns into status 2.
TEST(SeedList, GoodAndBadLists) {
  const struct {
    const char* text;
    std::vector<std::uint32_t> seeds;
  } good[] = {
      {"7", {7}},
      {"0", {0}},
      {"1-4", {1, 2, 3, 4}},
      {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
      {"12,3,7-8", {3, 7, 8, 12}},       // ascending whatever the order
      {"1-5,3-7,6", {1, 2, 3, 4, 5, 6, 7}},  // overlaps merge
      {"5,5", {5}},
      {"9-9", {9}},
      {"4294967294-4294967295", {4294967294u, 4294967295u}},
      {"4294967295,1-9999", {}},  // the most seeds in a list: filled in below
  };
  for (const auto& c : good) {
    SCOPED_TRACE(std::string("list '") + c.text + "'");
    std::vector<std::uint32_t> want = c.seeds;
    // An empty list marks the one case that is too long to write out. Its seeds are 1 to 9999 and
    // then 4294967295, which the text names first; together they are 10000, and the assertion
    // holds that this is exactly the limit.
    if (want.empty()) {
      for (std::uint32_t seed = 1; seed <= 9999; ++seed) want.push_back(seed);
      want.push_back(4294967295u);
      ASSERT_EQ(static_cast<long long>(want.size()), kMaxSeeds);
    }
    std::vector<std::uint32_t> seeds;
    EXPECT_EQ(parse_seed_list(c.text, &seeds), "");
    EXPECT_EQ(seeds, want);
    EXPECT_EQ(seed_list_text(seeds), seed_list_text(want));
    ParsedOptions parsed = parse_train_options({"--seeds", c.text});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.seeds, want);
  }
  // Most entries have a fault of form: an empty item, a falling range, an open or signed one, a
  // blank, another notation, a value past 32 bits. Others are well formed but too long: 1-10001
  // names 10001 seeds, 0-9999,20000 names 10000 and one more, and 0-4294967295 names every 32-bit
  // seed.
  const char* bad[] = {"",    ",",   "1,",    ",1",    "1,,2", "5-3",       "1-",
                       "-3",  "1--3", "1-2-3", "a",     " 1",   "1 ",        "+1",
                       "1.5", "0x10", "4294967296", "1-4294967296", "0-4294967295", "1;2",
                       "1-10001", "0-9999,20000"};
  for (const char* text : bad) {
    SCOPED_TRACE(std::string("list '") + text + "'");
    // The vector starts with a seed in it to show that a refused list empties it and leaves no old
    // seed behind.
    std::vector<std::uint32_t> seeds{99};
    EXPECT_NE(parse_seed_list(text, &seeds), "");
    EXPECT_TRUE(seeds.empty());
    ParsedOptions parsed = parse_train_options({"--seeds", text});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.find(std::string("bad value '") + text + "' for --seeds ("), 0u)
        << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << "one line";
  }
  // Neighbours are joined even when they are only two, so 7 and 8 become 7-8, while 5 stands
  // alone.
  EXPECT_EQ(seed_list_text({1, 2, 3, 5, 7, 8, 4294967295u}), "1-3,5,7-8,4294967295");
}

// run_sweep with its two streams captured.
RunResult sweep(const TrainOptions& options, const volatile std::sig_atomic_t* stop = nullptr) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.status = run_sweep(options, out, err, nullptr, stop);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The CSV text without its sixth column (the speed).
std::string without_speed(const std::string& csv) {
  std::string kept;
  for (const std::string& line : split(csv, '\n')) {
    std::vector<std::string> fields = split(line, ',');
    // Lines with five fields or fewer keep all of them, so a line that came out too short still
    // shows as a difference.
    if (fields.size() > 5) fields.erase(fields.begin() + 5);
    std::string joined;
    for (size_t k = 0; k < fields.size(); ++k) joined += (k > 0 ? "," : "") + fields[k];
    kept += joined + "\n";
  }
  return kept;
}

// The lines from the summary header to the closing line.
std::string summary_part(const std::string& out) {
  // Without a summary header the result is empty, which cannot equal a summary table. Otherwise it
  // runs to the end of the text, so anything printed after the closing line would show up in a
  // comparison too.
  size_t begin = out.find(summary_header());
  return begin == std::string::npos ? std::string() : out.substr(begin);
}

// Each seed of a sweep gives the rows of its run alone, with one job or
// several; standard output holds a summary row per seed and the closing line.
TEST(Sweep, RowsOfEachSeedAreThoseOfItsRunAlone) {
  for (int ring : {2, 3}) {
    ScratchDir dir;
    // The expected file is put together from single runs: one header, then the text of each run
    // with its own first line cut off. The sweep has to write exactly this, seed 6 before seed 21,
    // whichever of the two finishes first.
    std::string alone = csv_header();
    std::vector<SeedSummary> summaries;
    for (std::uint32_t seed : {6u, 21u}) {
      TrainOptions o = short_run(700, 200, 5, seed);
      o.ring = ring;
      o.csv = dir.path + "/alone.csv";
      ASSERT_EQ(run(o).status, 0);
      const std::string text = read_file(o.csv);
      alone += text.substr(text.find('\n') + 1);
      summaries.push_back(summarize_rows(seed, trainer_rows(o)));
    }
    for (int jobs : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "ring " << ring << " jobs " << jobs);
      TrainOptions o = short_run(700, 200, 5, 0);
      o.seed_given = false;
      o.seeds = {6, 21};
      o.jobs = jobs;
      o.ring = ring;
      o.csv = dir.path + "/sweep.csv";
      const RunResult r = sweep(o);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(without_speed(read_file(o.csv)), without_speed(alone));
      const std::vector<std::string> out = split(r.out, '\n');
      // The five lines are the sweep's own line, the table header, one row for each of the two
      // seeds and the closing line. The rows of the training itself go to the CSV file only.
      ASSERT_EQ(out.size(), 5u) << r.out;
      // A ring of 3 is named in this line, whereas the default ring of 2 is left out.
      EXPECT_EQ(out[0], "# sweep of 2 seeds (6,21), 700 examples each, 5 hidden units, rtrl at rate 1" +
                            std::string(ring == 3 ? ", ring 3" : "") + ", a row every 200 examples, " +
                            std::to_string(jobs) + " at once");
      EXPECT_EQ(summary_part(r.out), summary_table(summaries));
    }
  }
}

// Seeds of more rows than a RowSpill holds in memory: their rows wait in
// files without a name (beside the target, or in $TMPDIR for a target
// written in place) and reach the CSV in the order of the seeds; a directory
// where they cannot be made fails with one line and status 1.
TEST(Sweep, LongRowsWaitInUnnamedFilesAndKeepTheirOrder) {
  ScratchDir dir;
  std::string alone = csv_header();
  for (std::uint32_t seed : {2u, 5u, 9u}) {
    // A row after every example makes many rows from little training: 4000 of them for each seed,
    // with a single hidden unit.
    TrainOptions o = short_run(4000, 1, 1, seed);
    o.csv = dir.path + "/alone.csv";
    ASSERT_EQ(run(o).status, 0);
    const std::string text = read_file(o.csv);
    // Both sides are divided by 3, so the text of one run has to be about twice what a RowSpill
    // keeps in memory. Should rows get shorter or the memory larger, this fails instead of letting
    // the test pass without any spilling.
    ASSERT_GT(text.size() / 3, 2 * RowSpill::kMemoryBytes / 3) << "each seed's rows spill";
    alone += text.substr(text.find('\n') + 1);
  }
  // The first case points TMPDIR at a missing directory and must still succeed, which shows that
  // the rows wait beside the target. The last does the same with the CSV on standard output, where
  // TMPDIR is used, and must fail.
  const struct {
    const char* name;
    const char* csv;     // in dir, or "-"
    const char* tmpdir;  // TMPDIR for the run; null: as it is
    int status;
  } cases[] = {
      {"a regular file", "sweep.csv", "/nonexistent", 0},
      {"standard output", "-", nullptr, 0},
      {"standard output, no TMPDIR", "-", "/nonexistent/tmp", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* saved = std::getenv("TMPDIR");
    // The pointer from getenv may go stale once setenv changes the variable, so the value is
    // copied. From then on saved only tells whether there was a variable to restore.
    const std::string kept = saved ? saved : "";
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir, 1);
    TrainOptions o = short_run(4000, 1, 1, 0);
    o.seed_given = false;
    o.seeds = {2, 5, 9};
    o.jobs = 3;
    o.csv = std::string(c.csv) == "-" ? "-" : dir.path + "/" + c.csv;
    const RunResult r = sweep(o);
    // The variable belongs to the whole process, so it is put back before the checks and before
    // later tests could see it. If it was not set, it is removed again and not left behind as an
    // empty text.
    if (c.tmpdir) saved ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(entries(dir.path).count("sweep.csv"), c.status == 0 && o.csv != "-" ? 1u : 0u);
    // The 1 stands for alone.csv from the runs above. Rows waiting in a file with a name, or a
    // temporary file left over, would raise the count.
    EXPECT_EQ(entries(dir.path).size(), 1u + entries(dir.path).count("sweep.csv"))
        << "no file but the targets";
    if (c.status == 0) {
      EXPECT_EQ(without_speed(o.csv == "-" ? r.out : read_file(o.csv)), without_speed(alone));
    } else {
      // With the CSV on standard output, other text may precede the message on standard error. The
      // comparison therefore starts at the program's name, but it runs to the end and so allows
      // nothing after the message.
      EXPECT_EQ(r.err.substr(r.err.find("rtrl-train")),
                std::string("rtrl-train: cannot keep the rows of a seed in a temporary file in '") +
                    c.tmpdir + "': No such file or directory\n");
    }
    // Removed so that the next case again starts with alone.csv only.
    std::remove((dir.path + "/sweep.csv").c_str());
  }
}

// By default a sweep runs as many trainings at once as the cores that the
// process may run on, not the cores of the machine.
TEST(Sweep, JobsFollowTheCoresThisProcessMayUse) {
  cpu_set_t saved, one;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  // Core 0 need not be among the allowed ones, for instance in a container, so the lowest allowed
  // core is looked up. The loop ends because a running thread has at least one core in its mask.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Threads inherit the mask of the thread that starts them, so the whole sweep below is held to
  // this one core. jobs is left at 0 in the options, which asks for one job per usable core.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int cores = usable_cores();
  TrainOptions o = short_run(50, 50, 2, 0);
  o.seed_given = false;
  o.seeds = {1, 2};
  const RunResult r = sweep(o);
  // The mask is restored before the checks, so that the remaining tests get their cores back and
  // usable_cores can be compared with the full count.
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(usable_cores(), CPU_COUNT(&saved));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(", 1 at once\n"), std::string::npos) << r.out;
}

// The summary of hand-made rows: first row at accuracy 1, best and last,
// the last row's window (none: "-"), the smallest; medians over seeds, a
// seed that never reached 1 counting as later than any.
TEST(Summary, RowsAndClosingLine) {
  auto row = [](long long examples, int windows, double mean, double smallest, double accuracy) {
    TrainRow r;
    r.examples = examples;
    r.windows = windows;
    r.mean_window = mean;
    r.smallest = smallest;
    r.accuracy = accuracy;
    return r;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows are chosen so that the figures come from different ones: accuracy 1 first at 200, the
  // last accuracy 0.75 and the last window 0.5 at 300. A summary that took the window of the best
  // row instead would show 0.25.
  const SeedSummary a = summarize_rows(3, {row(100, 0, nan, inf, 0.5), row(200, 4, 0.25, 0.125, 1.0),
                                           row(300, 4, 0.5, 0.0625, 0.75)});
  EXPECT_EQ(a.first_perfect, 200);
  EXPECT_EQ(a.best_accuracy, 1.0);
  EXPECT_EQ(a.last_accuracy, 0.75);
  EXPECT_EQ(summary_row(a),
            "          3         200         1.0000         0.7500          0.5      0.0625\n");
  // The largest seed has ten digits and so tries the width of the first column. Its only row
  // closed no window and never reached accuracy 1, which brings out "never" and both dashes.
  const SeedSummary b = summarize_rows(4294967295u, {row(100, 0, nan, inf, 0.25)});
  EXPECT_EQ(summary_row(b),
            " 4294967295       never         0.2500         0.2500            -           -\n");
  EXPECT_EQ(summary_row(b).size(), summary_header().size()) << "aligned under the header";
  const SeedSummary c = summarize_rows(5, {row(100, 4, 1.5, 1.0, 1.0)});
  const SeedSummary d = summarize_rows(6, {row(400, 4, 1.5, 1.0, 1.0)});
  // The first rows at accuracy 1 are 100, 200 and never, so the middle one is 200. The last
  // accuracies 0.25, 0.75 and 1 have 0.75 in the middle.
  EXPECT_EQ(summary_closing({a, b, c}),
            "# 2 of 3 seeds reached accuracy 1; median first at 1: 200; median last accuracy "
            "0.7500\n");
  // With an even count the two middle values are averaged: 100, 200, 400 and never give (200 +
  // 400) / 2 = 300, and 0.25, 0.75, 1 and 1 give 0.875.
  EXPECT_EQ(summary_closing({a, b, c, d}),
            "# 3 of 4 seeds reached accuracy 1; median first at 1: 300; median last accuracy "
            "0.8750\n");
  // One of the two middle values is "never", and no mean can be taken with it, so the median is
  // "never" as well. The accuracies 0.75 and 0.25 still give 0.5.
  EXPECT_EQ(summary_closing({a, b}),
            "# 1 of 2 seeds reached accuracy 1; median first at 1: never; median last accuracy "
            "0.5000\n");
  EXPECT_EQ(summary_table({a, b}), summary_header() + summary_row(a) + summary_row(b) +
                                       summary_closing({a, b}));
}

// --summarize of a sweep's CSV file, of its seeds' single-run files in any
// order and of files joined with cat, prints the sweep's own table.
TEST(Summarize, TheCsvFilesOfASweepGiveItsTable) {
  ScratchDir dir;
  TrainOptions o = short_run(600, 150, 4, 0);
  o.seed_given = false;
  o.seeds = {2, 5, 11};
  o.jobs = 3;
  o.csv = dir.path + "/sweep.csv";
  const RunResult swept = sweep(o);
  ASSERT_EQ(swept.status, 0) << swept.err;
  const std::string table = summary_part(swept.out);
  ASSERT_NE(table, "");

  std::vector<std::string> singles;
  for (std::uint32_t seed : o.seeds) {
    TrainOptions single = short_run(600, 150, 4, seed);
    single.csv = dir.path + "/seed" + std::to_string(seed) + ".csv";
    ASSERT_EQ(run(single).status, 0);
    singles.push_back(single.csv);
  }
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> joined(
        std::fopen((dir.path + "/joined.csv").c_str(), "w"), std::fclose);
    // The blank line between the two texts and the second header in the middle belong to the case:
    // the reader has to pass over both and go on with the next seed.
    std::fputs((read_file(singles[2]) + "\n" + read_file(singles[0])).c_str(), joined.get());
  }
  // The second case names the files out of the order of their seeds, and the third mixes a joined
  // file with seeds 11 and 2 with the single file of seed 5. The table must list 2, 5 and 11 each
  // time, as the sweep did.
  const struct {
    std::vector<std::string> files;
  } cases[] = {
      {{o.csv}},
      {{singles[2], singles[0], singles[1]}},
      {{dir.path + "/joined.csv", singles[1]}},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const std::string& f : c.files) names += " " + f.substr(f.rfind('/') + 1);
    SCOPED_TRACE("files:" + names);
    // The options keep their defaults, 16 hidden units and a row every 10000 examples among them,
    // so the 4 and the 150 in the expected first line can only come from the CSV files.
    TrainOptions s;
    s.summarize = true;
    s.files = c.files;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = run_summarize(s, out, err);
    const std::string text = read_stream(out), errors = read_stream(err);
    std::fclose(out);
    std::fclose(err);
    ASSERT_EQ(status, 0) << errors;
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "# summary of 3 seeds (2,5,11) from " + std::to_string(c.files.size()) +
                  (c.files.size() == 1 ? " file" : " files") +
                  "; 4 hidden units, rtrl at rate 1, a row every 150 examples");
    EXPECT_EQ(summary_part(text), table);
  }
}

// What --summarize refuses: one line naming the file and the line, status 1.
TEST(Summarize, FilesThatAreNotCurvesFailWithALine) {
  // The six columns of files made before the setting was recorded.
  const std::string header =
      "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n";
  const struct {
    std::string text, fault;
  } cases[] = {
      {"examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n5000,1,1,0.5,9\n",
       "x.csv:1: a header line without the column 'seed'"},
      {"1,100,,,0.5,9.0\n", "x.csv:1: a row before the header line"},
      {header + "1,100,,,0.5\n", "x.csv:2: 5 fields where the header names 6"},
      {header + "1,100,,,0.5,9\n1,100,,,0.5,9\n", "x.csv:3: seed 1 has a row at 100 examples after one at 100"},
      {header + "x,100,,,0.5,9\n", "x.csv:2: the seed is not a seed"},
      {header + "1,0,,,0.5,9\n", "x.csv:2: the examples are not a count"},
      {header + "1,100,big,,0.5,9\n", "x.csv:2: the mean window is not a number"},
      {header + "1,100,,1e,0.5,9\n", "x.csv:2: the smallest window is not a number"},
      {header + "1,100,,,1.5,9\n", "x.csv:2: the accuracy is not a share from 0 to 1"},
      {csv_header() + "1,100,,,0.5,9\n", "x.csv:2: 6 fields where the header names 11"},
      {csv_header() + "1,100,,,0.5,9,sgd,1,2,16,100\n",
       "x.csv:2: the method, learning rate, ring, hidden units or report is not a setting"},
      {csv_header() + "1,100,,,0.5,9,uoro,-1,2,16,100\n",
       "x.csv:2: the method, learning rate, ring, hidden units or report is not a setting"},
      {csv_header() + "1,100,,,0.5,9,uoro,1,9,16,100\n",
       "x.csv:2: the method, learning rate, ring, hidden units or report is not a setting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<SeedRows> seeds;
    std::vector<std::string> settings;
    // The text is passed in directly, so x.csv is only a name to quote and no such file is needed.
    const std::string fault = read_curve_csv(c.text, "x.csv", &seeds, &settings);
    EXPECT_EQ(fault.find(c.fault), 0u) << fault;
    EXPECT_EQ(fault.find('\n'), std::string::npos);
  }
  // Through the whole run: status 1, one line, and no SVG left.
  ScratchDir dir;
  TrainOptions s;
  s.summarize = true;
  s.files = {dir.path + "/missing.csv"};
  // A chart is asked for as well, to show that none is made when an input cannot be read.
  s.svg = dir.path + "/chart.svg";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run_summarize(s, out, err), 1);
  const std::string errors = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(errors, "rtrl-train: cannot read '" + s.files[0] + "': No such file or directory\n");
  EXPECT_TRUE(entries(dir.path).empty());
}

// ---------------------------------------------------------------- sums

// The grid of a hand-made set of outcomes: a character per cell on the
// scale from wrong to right, the boundaries of the steps included.
TEST(SumsGrid, TextFromHandMadeOutcomes) {
  SumsGrid grid;
  // The counts add up: each pair first gets 2 right answers out of 2, so a later outcomes(0, 2, 2,
  // 8) leaves that pair at 4 right out of 12.
  auto outcomes = [&](int a, int b, int right, int wrong) {
    for (int k = 0; k < right; ++k) grid.Count(a, b, true);
    for (int k = 0; k < wrong; ++k) grid.Count(a, b, false);
  };
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) outcomes(a, b, 2, 0);
  outcomes(0, 1, 0, 2);    // 2 of 4 right: 0.5
  outcomes(0, 2, 2, 8);    // 4 of 12: 0.33
  outcomes(0, 3, 0, 8);    // 2 of 10: 0.2, the lowest step's upper edge
  outcomes(0, 4, 0, 18);   // 2 of 20: 0.1
  outcomes(0, 5, 2, 1);    // 4 of 5: 0.8
  outcomes(0, 6, 7, 1);    // 9 of 10: 0.9
  outcomes(0, 7, 0, 1);    // 2 of 3: 0.67
  // Set directly because Count can only add, while this pair must look as if it had never come.
  grid.seen[15][15] = grid.right[15][15] = 0;  // never came
  grid.seen[15][14] = 3;                      // 2 of 3 ... of 3 seen
  grid.right[15][14] = 0;                     // none right
  // The arguments are the number seen and the number right. With nothing seen there is no share to
  // compute, so that case has a mark of its own.
  EXPECT_EQ(sums_cell(4, 4), '.');
  EXPECT_EQ(sums_cell(4, 0), '#');
  EXPECT_EQ(sums_cell(0, 0), '?');

  const std::vector<std::string> lines = split(sums_grid_text(grid), '\n');
  // A title, the line of column numbers, 16 rows and two lines that explain the marks.
  ASSERT_EQ(lines.size(), 20u);
  const long long total = grid.total();
  // The 2 outcomes of each of 256 pairs, plus what the seven calls added (2, 10, 8, 18, 3, 8 and
  // 1), less the 2 of pair 15, 15, plus 1 because pair 15, 14 went from 2 to 3: 561 in all. The
  // title then says about 561 / 256 = 2 each.
  EXPECT_EQ(total, 2 * 256 + 2 + 10 + 8 + 18 + 3 + 8 + 1 - 2 + 1);
  EXPECT_EQ(lines[0], "# right answers per pair of addends over the last " + std::to_string(total) +
                          " examples (about " + std::to_string(total / 256) + " each)");
  EXPECT_EQ(lines[1], "#  a\\b  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15");
  // This row goes through the scale: 0.5 gives '*', 0.33 and 0.2 give '%', 0.1 gives '#', 0.8 and
  // 0.9 give '-', and 0.67 gives '+'. A share of exactly 0.2 thus belongs to the step above '#',
  // and 0.8 to the same step as 0.9.
  EXPECT_EQ(lines[2], "#    0  .  *  %  %  #  -  -  +  .  .  .  .  .  .  .  .");
  for (int a = 1; a < 15; ++a)
    EXPECT_EQ(lines[2 + a], format("# %4d  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .  .", a));
  EXPECT_EQ(lines[17], "#   15  .  .  .  .  .  .  .  .  .  .  .  .  .  .  #  ?");
  EXPECT_EQ(lines[18].rfind("# share right, wrong to right: '#' under 0.2", 0), 0u);
  EXPECT_NE(lines[19].find("'.' all right; '?' the pair never came"), std::string::npos);
  for (const std::string& line : lines) {
    EXPECT_EQ(line[0], '#') << "the grid stays out of the way of awk and gnuplot";
    EXPECT_LE(line.size(), 80u) << line;
  }
}

// The grid of a training counts each of its last examples once, with the
// pair that make_example drew and the answer that the error was computed
// from; counting changes no row.
TEST(SumsGrid, TrainerCountsTheOutcomesOfItsLastExamples) {
  const long long examples = 900, from = 400;
  Trainer counted(6, 17, 3), plain(6, 17, 3);
  // Examples are counted from 0 here, so counting from 400 takes in 400 to 899, which is 500
  // outcomes. The second trainer gets no such call, and the equal rows show that counting leaves
  // the training alone.
  counted.CountSumsFrom(from);
  counted.Train(examples);
  plain.Train(examples);
  EXPECT_EQ(row_key(counted.TakeRow()), row_key(plain.TakeRow()));

  SumsGrid expected;
  seed_random(17);
  C_RNN net(3, kInputs, 6, kOutputs);
  CVector<double> input(kInputs), target(kOutputs);
  for (long long e = 0; e < examples; ++e) {
    // The pair from the inputs that make_example coded.
    make_example(input, target);
    // Inputs 0 to 3 code the first addend and 4 to 7 the second, the lowest bit first, with
    // anything above 0.5 as a one. Inputs 0 and 2 high give a = 1 + 4 = 5.
    int a = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
      a |= (input[i] > 0.5 ? 1 : 0) << i;
      b |= (input[4 + i] > 0.5 ? 1 : 0) << i;
    }
    net.Evaluate(input, target);
    // all_bits_right judges the example that the network holds at the moment, so it has to be
    // asked after Evaluate and before the next example is trained.
    if (e >= from) expected.Count(a, b, all_bits_right(net, kOutputs));
  }
  EXPECT_EQ(counted.sums().total(), examples - from);
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      EXPECT_EQ(counted.sums().seen[a][b], expected.seen[a][b]) << a << " + " << b;
      EXPECT_EQ(counted.sums().right[a][b], expected.right[a][b]) << a << " + " << b;
    }
  EXPECT_EQ(plain.sums().total(), 0) << "nothing counted unless asked";
}

// ---------------------------------------------------------------- two panels

// The rect elements of a document that carry a cell's tooltip.
std::vector<std::string> cells(const std::string& svg) {
  // A cell is told from the other rectangles by having content, its title: its opening tag does
  // not end in '/'. The returned text runs up to the closing tag and so holds both the colour and
  // the tooltip.
  std::vector<std::string> found;
  for (size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1)) {
    size_t end = svg.find("</rect>", at);
    std::string element = svg.substr(at, svg.find('>', at) - at);
    if (element.back() != '/' && end != std::string::npos) found.push_back(svg.substr(at, end - at));
  }
  return found;
}

// A single run's SVG: the learning curve above, the heat map of the right
// answers per pair below, with its labels; well-formed as a whole.
TEST(TrainSvg, TwoPanelsTheCurveAndTheSums) {
  ScratchDir dir;
  TrainOptions o = short_run(1200, 300, 5, 8);
  o.svg = dir.path + "/curve.svg";
  const RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(o.svg);
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"910\"", 0), 0u);
  EXPECT_EQ(svg.find("url("), std::string::npos);
  // The search starts at 1 to pass over the outer element at position 0, so only the panels nested
  // in it are counted.
  size_t inner = 0;
  for (size_t at = svg.find("<svg", 1); at != std::string::npos; at = svg.find("<svg", at + 1)) ++inner;
  EXPECT_EQ(inner, 2u) << "two panels";
  EXPECT_NE(svg.find("<svg x=\"0\" y=\"480\""), std::string::npos) << "the second below the first";
  for (const char* label : {"a (first addend)", "b (second addend)", "share right",
                            "right answers per pair of addends, the last 300 examples",
                            ">15<", "accuracy (right axis)"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;

  // One cell per pair, its tooltip from the same grid as the '#' lines.
  Trainer trainer(5, 8);
  // The run counts over its last row, which begins at 1200 - 300 = 900. A trainer with the same
  // hidden units and seed, counting from there, must give the figures of both the heat map and the
  // printed grid.
  trainer.CountSumsFrom(900);
  trainer.Train(1200);
  const std::vector<std::string> found = cells(svg);
  ASSERT_EQ(found.size(), 256u);
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b) {
      // The cells come row by row with a as the row, so the pair 3, 5 is at 3 * 16 + 5 = 53. The
      // sum in the tooltip is taken modulo 16: 9 + 8 is shown as 1.
      const std::string& cell = found[a * 16 + b];
      EXPECT_NE(cell.find(format("<title>%d + %d = %d: %lld of %lld right", a, b, (a + b) % 16,
                                 trainer.sums().right[a][b], trainer.sums().seen[a][b])),
                std::string::npos)
          << cell;
    }
  EXPECT_NE(r.out.find(sums_grid_text(trainer.sums())), std::string::npos);
}

// The colours run from red (all wrong) through yellow to green (all right);
// a pair that never came is grey.
TEST(TrainSvg, HeatMapColours) {
  SumsGrid grid;
  grid.Count(0, 0, false);
  grid.Count(0, 1, true);
  grid.Count(0, 2, true);
  grid.Count(0, 2, false);
  // The first four cells are the pairs 0, 0 to 0, 3: none right, all right, one of two right, and
  // never seen. They pin both ends and the middle of the colour scale, and the grey that lies
  // outside it.
  const std::vector<std::string> found = cells(sums_grid_svg(grid, 800, "x"));
  ASSERT_EQ(found.size(), 256u);
  EXPECT_NE(found[0].find("fill=\"#d73027\""), std::string::npos) << found[0];
  EXPECT_NE(found[1].find("fill=\"#1a9850\""), std::string::npos) << found[1];
  EXPECT_NE(found[2].find("fill=\"#fee08b\""), std::string::npos) << found[2];
  EXPECT_NE(found[3].find("fill=\"#cccccc\""), std::string::npos) << found[3];
}

// A sweep's SVG: a thin curve per seed and the bold median over seeds, and
// the heat map of every seed's last examples together.
TEST(TrainSvg, SweepDrawsEachSeedThinlyAndTheMedianBoldly) {
  ScratchDir dir;
  TrainOptions o = short_run(800, 200, 4, 0);
  o.seed_given = false;
  o.seeds = {1, 2, 3, 4};
  o.jobs = 2;
  o.svg = dir.path + "/sweep.svg";
  o.csv = dir.path + "/sweep.csv";
  ASSERT_EQ(sweep(o).status, 0);
  const std::string svg = read_file(o.svg);
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_EQ(svg.find("url("), std::string::npos);
  const auto lines = polylines(svg);
  // The chart of a sweep has no line of window sums, so its polylines are all accuracies.
  ASSERT_EQ(lines.size(), 5u) << "four seeds and the median";
  size_t thin = 0, bold = 0;
  for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at);
    thin += tag.find("stroke-width=\"1\"") != std::string::npos;
    bold += tag.find("stroke-width=\"3\"") != std::string::npos;
  }
  EXPECT_EQ(thin, 4u);
  EXPECT_EQ(bold, 1u);

  // The median's points: the middle two of the four seeds' accuracies at each row.
  std::vector<std::vector<TrainRow>> rows;
  std::vector<SeedCurve> seeds;
  for (std::uint32_t seed : o.seeds) {
    rows.push_back(trainer_rows(short_run(800, 200, 4, seed)));
    seeds.emplace_back(seed, curve_of(rows.back()));
  }
  const auto median = median_accuracy(seeds);
  ASSERT_EQ(median.size(), 4u);
  for (size_t k = 0; k < median.size(); ++k) {
    std::vector<double> at;
    for (const std::vector<TrainRow>& r : rows) at.push_back(r[k].accuracy);
    // The median is worked out again by sorting: of four seeds the middle two, at[1] and at[2],
    // are averaged. Its polyline is expected last, as lines[4]; in SVG what comes later is painted
    // over what came before, so the bold line lies on top.
    std::sort(at.begin(), at.end());
    EXPECT_EQ(median[k].first, 200 * static_cast<long long>(k + 1));
    EXPECT_EQ(median[k].second, (at[1] + at[2]) / 2);
    EXPECT_NEAR(lines[4][k].second, 410.0 - 340.0 * median[k].second, 0.051);
  }
  // The heat map holds the last 200 examples of each of the four seeds.
  long long seen = 0;
  // In a tooltip the number after " of " is how often the pair was seen, and stoll stops at the
  // blank behind it. Each seed brings the 200 examples of its last row, so the 256 cells must add
  // up to 800.
  for (const std::string& cell : cells(svg)) {
    size_t of = cell.find(" of ");
    seen += std::stoll(cell.substr(of + 4));
  }
  EXPECT_EQ(seen, 4 * 200);

  // --summarize draws the same curves from the CSV file.
  TrainOptions s;
  s.summarize = true;
  s.files = {o.csv};
  s.svg = dir.path + "/summary.svg";
  std::FILE* out = std::tmpfile();
  // Both streams may be the same file, as only the status and the chart matter here.
  ASSERT_EQ(run_summarize(s, out, out), 0);
  std::fclose(out);
  const std::string summary_svg = read_file(s.svg);
  EXPECT_EQ(tag_fault(summary_svg), "");
  // The CSV file holds each accuracy exactly, so the chart drawn from it must have the very same
  // coordinates, the median's included.
  EXPECT_EQ(polylines(summary_svg), lines);
}

// A curve of many rows keeps at most kSeedCurvePoints points, each the share of
// right answers over its examples, the last row's examples last; the curves
// of two seeds with the same rows stay aligned point by point.
TEST(TrainSvg, SweepCurvesStayBoundedAndAligned) {
  const long long rows = 5000;  // --report 1: every row's accuracy is 0 or 1
  SeedCurvePoints first, second;
  std::vector<double> right(rows);
  for (long long k = 0; k < rows; ++k) {
    TrainRow row;
    row.examples = k + 1;
    row.row_examples = 1;
    // 7919 ends in 9, so the last digit of the product runs 0, 9, 8, 7 and on as k grows. It is
    // under 3 when k ends in 0, 8 or 9, which makes three rows in ten right.
    row.accuracy = (k * 7919 % 10) < 3 ? 1.0 : 0.0;
    right[k] = row.accuracy;
    first.Add(accuracy_point(row));
    // The second seed is right exactly where the first is wrong, so at each point the two
    // accuracies must add up to 1 if both curves cut their points at the same rows.
    row.accuracy = 1.0 - row.accuracy;
    second.Add(accuracy_point(row));
  }
  const auto a = first.Points(), b = second.Points();
  EXPECT_LE(a.size(), kSeedCurvePoints);
  // The lower bound keeps the curve from being thinned further than it has to be: joining points
  // two by two at the limit still leaves about half of them.
  EXPECT_GE(a.size(), kSeedCurvePoints / 2);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.back().examples, rows);
  // A point stands for the examples after the end of the previous point up to its own, so begin
  // carries that end along. A row is one example here, which makes right[k] the answer to example
  // k + 1.
  long long begin = 0;
  for (size_t p = 0; p < a.size(); ++p) {
    SCOPED_TRACE("point " + std::to_string(p));
    EXPECT_EQ(a[p].examples, b[p].examples);
    EXPECT_GT(a[p].examples, begin);
    double count = 0;
    for (long long k = begin; k < a[p].examples; ++k) count += right[k];
    const double n = static_cast<double>(a[p].examples - begin);
    EXPECT_NEAR(a[p].accuracy, count / n, 1e-12);
    EXPECT_NEAR(b[p].accuracy, 1 - count / n, 1e-12);
    begin = a[p].examples;
  }
  // Few rows: a point each, the accuracy as it was.
  SeedCurvePoints few;
  TrainRow row;
  row.examples = 10;
  row.row_examples = 10;
  row.accuracy = 0.1;
  few.Add(accuracy_point(row));
  ASSERT_EQ(few.Points().size(), 1u);
  // Compared exactly: where nothing was merged, the accuracy must come out without a rounding of
  // its last bit.
  EXPECT_EQ(few.Points()[0].accuracy, 0.1);
}

// An interrupted sweep writes no file and says how far it came.
TEST(Sweep, AnInterruptedSweepWritesNoFile) {
  ScratchDir dir;
  TrainOptions o = short_run(100000000, 1000, 3, 0);
  o.seed_given = false;
  o.seeds = {1, 2, 3};
  o.jobs = 2;
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // The flag is up from the start, but how many examples the two jobs finish before they notice it
  // is not fixed by this test, so only the text around the number is checked.
  volatile std::sig_atomic_t stop = 1;
  const RunResult r = sweep(o, &stop);
  EXPECT_EQ(r.status, 130);
  EXPECT_NE(r.err.find("rtrl-train: interrupted after "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; no file written"), std::string::npos) << r.err;
  EXPECT_TRUE(entries(dir.path).empty());
}

// ------------------------------------------- where the files go, and how

// The CSV that a short run writes: its header and one line per row.
std::vector<std::string> csv_lines(const std::string& text) { return split(text, '\n'); }

// A file the run writes, of any kind, and what must hold afterwards.
struct FileCase {
  const char* name;
  // Makes what the case needs in dir and points the options at it.
  std::function<void(const std::string& dir, TrainOptions* o)> setup;
  int status;
  // Called after the status was compared, even if that comparison failed, so it has to cope with
  // what a failed run leaves.
  std::function<void(const std::string& dir, const RunResult& r)> check;
};

// With follow false the link itself is looked at, otherwise what it leads to: a link to a device
// is S_IFLNK one way and S_IFCHR the other. A missing path is of no kind, so the answer is false.
bool is_kind(const std::string& path, mode_t kind, bool follow = true) {
  struct stat info;
  return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 &&
         (info.st_mode & S_IFMT) == kind;
}

// The mask keeps the permissions with the set-id and sticky bits and drops the type of the file. A
// missing file gives 0, which differs from each mode that the tests expect.
mode_t mode_of(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The mode of a file made by fopen is cut by the umask, so fchmod sets the exact one afterwards. A
// failed ASSERT leaves only this function; the loop over the cases finds out through
// HasFatalFailure.
void make_file(const std::string& path, const char* text, mode_t mode) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "w"), std::fclose);
  ASSERT_TRUE(f);
  std::fputs(text, f.get());
  ASSERT_EQ(::fchmod(fileno(f.get()), mode), 0);
}

// Every kind of target: regular files go through a temporary file and a
// rename; what is not a regular file is written in place and stays what it
// is. Devices are reached through links in the scratch directory, so that a
// fault can replace only the link, never the device.
TEST(TrainFiles, EveryKindOfTargetIsWrittenTheWayItNeeds) {
  const int rows = 4;  // short_run(200, 50, ...)
  // The text and the thread live outside the cases because two lambdas share them: setup starts
  // the thread that fills the text, and check joins it and reads the result.
  std::string fifo_text;  // what the FIFO's reader got
  std::thread reader;
  // 250 + 4 = 254 characters, one under the 255 that Linux file systems commonly allow: the name
  // itself fits, but a temporary name made by adding a longer suffix would not.
  const std::string long_name = std::string(250, 'n') + ".csv";  // 254: fits, the suffix does not
  const FileCase cases[] = {
      {"a FIFO with a reader",
       [&](const std::string& dir, TrainOptions* o) {
         const std::string fifo = dir + "/fifo";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         // Opening a FIFO for writing waits until somebody opens it for reading. The run does so
         // on the test's own thread, so the reader has to be started before it and on another. The
         // path is copied into the lambda, as the local string is gone when setup returns.
         reader = std::thread([fifo, &fifo_text] {
           std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(fifo.c_str(), "rb"),
                                                            std::fclose);
           if (f) fifo_text = read_stream(f.get());
         });
         o->csv = fifo;
       },
       0,
       [&](const std::string& dir, const RunResult&) {
         // The join comes first, because until the reader has ended fifo_text may still be written
         // to. The reader ends when the run has closed its side of the FIFO.
         reader.join();
         EXPECT_TRUE(is_kind(dir + "/fifo", S_IFIFO)) << "the FIFO was replaced";
         const auto lines = csv_lines(fifo_text);
         ASSERT_EQ(lines.size(), rows + 1u) << fifo_text;
         EXPECT_EQ(lines[0] + "\n", csv_header());
         EXPECT_EQ(entries(dir), std::set<std::string>{"fifo"});
       }},
      {"/dev/null through a link",
       [](const std::string& dir, TrainOptions* o) {
         ASSERT_EQ(::symlink("/dev/null", (dir + "/null").c_str()), 0);
         o->csv = dir + "/null";
         o->svg = dir + "/curve.svg";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_TRUE(is_kind(dir + "/null", S_IFLNK, false)) << "the link was replaced";
         EXPECT_TRUE(is_kind(dir + "/null", S_IFCHR));
         EXPECT_EQ(entries(dir), (std::set<std::string>{"null", "curve.svg"}));
       }},
      {"/dev/full through a link: the failed write",
       [](const std::string& dir, TrainOptions* o) {
         // /dev/full can be opened like another device but refuses writes with ENOSPC, so the
         // fault appears only when data is written and not when the target is opened. The chart
         // has a good target and must still not be left behind.
         ASSERT_EQ(::symlink("/dev/full", (dir + "/full").c_str()), 0);
         o->csv = dir + "/full";
         o->svg = dir + "/curve.svg";
       },
       1,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.err, "rtrl-train: cannot write '" + dir + "/full': " +
                              std::strerror(ENOSPC) + "\n");
         EXPECT_TRUE(is_kind(dir + "/full", S_IFLNK, false));
         EXPECT_EQ(entries(dir), std::set<std::string>{"full"}) << "no SVG of a failed run";
       }},
      {"--csv -: the CSV on standard output, the table on standard error",
       [](const std::string& dir, TrainOptions* o) {
         o->csv = "-";
         o->svg = dir + "/curve.svg";
       },
       0,
       [](const std::string& dir, const RunResult& r) {
         // Standard output must hold the header and the four rows and nothing else, so that it can
         // be piped on as a CSV file; the lines for the reader move to standard error.
         const auto lines = csv_lines(r.out);
         ASSERT_EQ(lines.size(), rows + 1u) << r.out;
         EXPECT_EQ(lines[0] + "\n", csv_header());
         EXPECT_EQ(r.err.rfind("# seed 1, 200 examples", 0), 0u) << r.err;
         EXPECT_NE(r.err.find("\n# done: seed 1, 200 examples"), std::string::npos) << r.err;
         EXPECT_EQ(entries(dir), std::set<std::string>{"curve.svg"});
       }},
      {"--svg -: the chart on standard output",
       [](const std::string& dir, TrainOptions* o) {
         o->svg = "-";
         o->csv = dir + "/rows.csv";
       },
       0,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.out.rfind("<svg", 0), 0u);
         EXPECT_EQ(tag_fault(r.out), "");
         EXPECT_EQ(r.err.rfind("# seed 1, 200 examples", 0), 0u) << r.err;
         EXPECT_EQ(csv_lines(read_file(dir + "/rows.csv")).size(), rows + 1u);
       }},
      {"the same file twice, by two names",
       [](const std::string& dir, TrainOptions* o) {
         // Neither name exists yet, so the two cannot be matched by device and inode, and their
         // spelling differs as well.
         o->csv = dir + "/same";
         o->svg = dir + "/./same";
       },
       2,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.err, "rtrl-train: --csv and --svg name the same file '" + dir + "/./same'\n");
         EXPECT_EQ(r.out, "");
         EXPECT_TRUE(entries(dir).empty());
       }},
      {"the same existing file twice, through a link",
       [](const std::string& dir, TrainOptions* o) {
         make_file(dir + "/same", "old\n", 0644);
         // The target of the link is relative and is therefore looked up in the link's own
         // directory. Here both names lead to a file that exists, and its old content must
         // survive, since the options are refused before anything is written.
         ASSERT_EQ(::symlink("same", (dir + "/link").c_str()), 0);
         o->csv = dir + "/same";
         o->svg = dir + "/link";
       },
       2,
       [](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
         EXPECT_EQ(read_file(dir + "/same"), "old\n");
       }},
      {"an existing file keeps its mode (0640)",
       [](const std::string& dir, TrainOptions* o) {
         make_file(dir + "/rows.csv", "old\n", 0640);
         o->csv = dir + "/rows.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_EQ(mode_of(dir + "/rows.csv"), 0640u);
         EXPECT_EQ(read_file(dir + "/rows.csv").rfind(csv_header(), 0), 0u);
       }},
      {"an existing file keeps its mode (0666, wider than the umask)",
       [](const std::string& dir, TrainOptions* o) {
         // A umask such as 022 lets a new file have at most 0644, so asking for 0666 at creation
         // is not enough: the mode has to be set on the new file afterwards.
         make_file(dir + "/curve.svg", "old\n", 0666);
         o->svg = dir + "/curve.svg";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_EQ(mode_of(dir + "/curve.svg"), 0666u);
         EXPECT_EQ(read_file(dir + "/curve.svg").rfind("<svg", 0), 0u);
       }},
      {"a link to a regular file: the file is replaced, the link stays",
       [](const std::string& dir, TrainOptions* o) {
         make_file(dir + "/real.csv", "old\n", 0600);
         ASSERT_EQ(::symlink("real.csv", (dir + "/link.csv").c_str()), 0);
         o->csv = dir + "/link.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_TRUE(is_kind(dir + "/link.csv", S_IFLNK, false));
         EXPECT_EQ(read_file(dir + "/real.csv").rfind(csv_header(), 0), 0u);
         EXPECT_EQ(mode_of(dir + "/real.csv"), 0600u);
         EXPECT_EQ(entries(dir), (std::set<std::string>{"link.csv", "real.csv"}));
       }},
      {"a link to a file not there yet: the file is made, the link stays",
       [](const std::string& dir, TrainOptions* o) {
         // The link points at nothing yet. A rename onto the link's own name would turn it into a
         // regular file, so the new file has to be made where the link leads.
         ASSERT_EQ(::symlink("made.csv", (dir + "/link.csv").c_str()), 0);
         o->csv = dir + "/link.csv";
       },
       0,
       [](const std::string& dir, const RunResult&) {
         EXPECT_TRUE(is_kind(dir + "/link.csv", S_IFLNK, false));
         EXPECT_EQ(read_file(dir + "/made.csv").rfind(csv_header(), 0), 0u);
         EXPECT_EQ(entries(dir), (std::set<std::string>{"link.csv", "made.csv"}));
       }},
      {"a name too long for the temporary suffix",
       [&](const std::string& dir, TrainOptions* o) { o->csv = dir + "/" + long_name; },
       0,
       [&](const std::string& dir, const RunResult& r) {
         EXPECT_EQ(r.err, "");
         EXPECT_EQ(entries(dir), std::set<std::string>{long_name});
         EXPECT_EQ(csv_lines(read_file(dir + "/" + long_name)).size(), rows + 1u);
       }},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TrainOptions o = short_run(200, 50, 3, 1);
    c.setup(dir.path, &o);
    // A fatal failure inside setup leaves only the lambda, so the loop has to ask for it before
    // running the case. The reader is joined on this way out too, because destroying or
    // reassigning a thread that is still joinable ends the process.
    if (testing::Test::HasFatalFailure()) {
      if (reader.joinable()) reader.join();
      continue;
    }
    const RunResult r = run(o);
    EXPECT_EQ(r.status, c.status) << r.err;
    c.check(dir.path, r);
    if (reader.joinable()) reader.join();
  }
}

// The file that standard output already writes to, named as /dev/stdout
// names it: a regular file or a pipe gets the CSV through the stream (not
// replaced, not opened a second time), and the table goes to standard error.
TEST(TrainFiles, TheFileOfStandardOutputIsWrittenThroughIt) {
  for (bool pipe_out : {false, true}) {
    SCOPED_TRACE(pipe_out ? "a pipe" : "a regular file");
    int ends[2] = {-1, -1};
    std::FILE* out = nullptr;
    std::string piped;
    std::thread reader;
    if (pipe_out) {
      ASSERT_EQ(::pipe(ends), 0);
      out = ::fdopen(ends[1], "w");
      // The reader runs while the training writes, because a pipe holds only a limited amount and
      // a writer waits once it is full. Its loop ends when the writing end has been closed.
      reader = std::thread([&] {
        std::FILE* in = ::fdopen(ends[0], "r");
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) piped.append(buffer, n);
        std::fclose(in);
      });
    } else {
      out = std::tmpfile();
    }
    std::FILE* err = std::tmpfile();
    TrainOptions o = short_run(200, 50, 3, 1);
    // On Linux this path is a link to whatever the descriptor has open, so the option names the
    // very file that out already writes to, as /dev/stdout does for standard output.
    o.csv = "/proc/self/fd/" + std::to_string(fileno(out));
    const int status = run_train(o, out, err, nullptr);
    const std::string table = read_stream(err);
    std::fclose(err);
    std::string text;
    if (pipe_out) {
      // Closing the writing end is what gives the reader its end of file; joining before that
      // would wait forever. The text in piped may be used only after the join.
      std::fclose(out);
      reader.join();
      text = piped;
    } else {
      text = read_stream(out);
      std::fclose(out);
    }
    EXPECT_EQ(status, 0) << table;
    const auto lines = csv_lines(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0] + "\n", csv_header());
    EXPECT_EQ(table.rfind("# seed 1, 200 examples", 0), 0u) << table;
  }
}

// /dev/null itself, for a user who may not write in /dev: as root a fault
// would replace the device, so the case runs only without root.
TEST(TrainFiles, DevNullAsTheTargetOfAUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "as root a fault would replace /dev/null";
  TrainOptions o = short_run(100, 50, 3, 1);
  o.csv = "/dev/null";
  const RunResult r = run(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_kind("/dev/null", S_IFCHR));
}

// A failed write to standard output: one line, status 1, no file.
TEST(TrainFiles, FailedWriteToOutputEndsWithOneAndNoFile) {
  ScratchDir dir;
  TrainOptions o = short_run(200, 50, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // Text smaller than the stream's buffer reaches the device only when it is flushed, so the
  // failure can show up well after the call that printed. The run must still notice it before it
  // puts its files in place.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const int status = run_train(o, full, err, nullptr);
  const std::string text = read_stream(err);
  std::fclose(full);
  std::fclose(err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text, std::string("rtrl-train: cannot write to standard output: ") +
                      std::strerror(ENOSPC) + "\n");
  EXPECT_TRUE(entries(dir.path).empty());
}

// A chart of many more rows than its points: at most kMaxPoints, in order,
// each row in one of them, the last point at the last row.
TEST(ChartPoints, StayBoundedAndHoldEveryRow) {
  ChartPoints chart;
  // With the 4096 points that a comment further down names, this makes 12293 rows, enough for two
  // mergings. At four rows a point they give 3073 full points and one of a single row, more than
  // the half asserted below.
  const long long n = 3 * static_cast<long long>(ChartPoints::kMaxPoints) + 5;
  long long right = 0;
  for (long long k = 1; k <= n; ++k) {
    TrainRow row;
    row.examples = 10 * k;
    row.row_examples = 10;
    // Every third row closes no window, so merging meets means that are not numbers. The speed is
    // the same in all rows, so a merged point must still show 100.
    row.windows = k % 3 == 0 ? 0 : 1;
    row.mean_window = row.windows ? 1.0 / k : std::numeric_limits<double>::quiet_NaN();
    row.smallest = 1.0 / k;
    row.accuracy = (k % 10) / 10.0;
    // A row of 10 examples with accuracy (k % 10) / 10 has k % 10 right answers. Their total is
    // kept in whole numbers, and the accuracies of the points, weighted by their examples, have to
    // come back to it.
    right += k % 10;
    row.per_second = 100.0;
    chart.Add(row);
    ASSERT_LE(chart.Points().size(), ChartPoints::kMaxPoints) << "after row " << k;
  }
  const std::vector<TrainRow> points = chart.Points();
  EXPECT_GT(points.size(), ChartPoints::kMaxPoints / 2);
  // Merged at 4096 points (then 2 rows a point) and at 4096 again (4 rows).
  EXPECT_EQ(chart.rows_per_point(), 4);
  long long examples = 0, last = 0;
  double right_share = 0;
  for (const TrainRow& p : points) {
    EXPECT_GT(p.examples, last) << "in order";
    last = p.examples;
    examples += p.row_examples;
    right_share += p.accuracy * p.row_examples;
    EXPECT_DOUBLE_EQ(p.per_second, 100.0);
  }
  EXPECT_EQ(examples, 10 * n) << "every row in one point";
  EXPECT_EQ(last, 10 * n) << "the last point ends at the last row";
  EXPECT_NEAR(right_share, 10.0 * right / 10.0, 1e-6);
  // The smallest window falls with each row as 1 / k, so the last point must carry that of its
  // last row, 1 / n.
  EXPECT_DOUBLE_EQ(points.back().smallest, 1.0 / n);
}

TEST(ChartPoints, MergeWeighsByWindowsAndExamples) {
  TrainRow a, b;
  a.examples = 100, a.row_examples = 100, a.windows = 4, a.mean_window = 2.0, a.accuracy = 0.5;
  a.smallest = 1.0, a.per_second = 50;  // 2 s
  b.examples = 400, b.row_examples = 300, b.windows = 0;
  b.mean_window = std::numeric_limits<double>::quiet_NaN();
  b.accuracy = 0.9, b.smallest = 0.5, b.per_second = 100;  // 3 s
  const TrainRow m = merge_rows(a, b);
  EXPECT_EQ(m.examples, 400);
  EXPECT_EQ(m.row_examples, 400);
  EXPECT_EQ(m.windows, 4);
  // NaN times a weight of zero is still NaN, so the row without windows has to be left out of the
  // mean and not weighed with zero.
  EXPECT_DOUBLE_EQ(m.mean_window, 2.0) << "a row without windows adds none";
  // Weighted by examples: 100 * 0.5 = 50 and 300 * 0.9 = 270 right answers make 320 of 400, which
  // is 0.8. The plain mean of the two shares would be 0.7.
  EXPECT_DOUBLE_EQ(m.accuracy, (50 + 270) / 400.0);
  EXPECT_DOUBLE_EQ(m.smallest, 0.5);
  // Speeds merge through the time spent: 100 / 50 = 2 seconds and 300 / 100 = 3 seconds, so 400
  // examples in 5 seconds make 80 a second. The mean of the two speeds would be 75.
  EXPECT_DOUBLE_EQ(m.per_second, 400 / 5.0);
}

// One row is a visible point on both axes.
TEST(TrainSvg, OneRowIsAVisiblePoint) {
  std::vector<TrainRow> rows(1);
  rows[0].examples = 10;
  rows[0].row_examples = 10;
  rows[0].windows = 1;
  rows[0].mean_window = 3.0;
  rows[0].accuracy = 0.5;
  const std::string svg = svg_document(rows, short_run(10, 10, 3, 1));
  EXPECT_EQ(tag_fault(svg), "");
  // A polyline through a single point shows no line, so both curves are drawn as dots. The only
  // row is also the last one and sits at the right edge, 710; its accuracy lies at 410 - 170 =
  // 240.
  EXPECT_TRUE(polylines(svg).empty());
  const auto points = dots(svg);
  ASSERT_EQ(points.size(), 2u) << "the window and the accuracy";
  for (const auto& p : points) EXPECT_DOUBLE_EQ(p.first, 710.0);
  EXPECT_DOUBLE_EQ(points[1].second, 240.0) << "accuracy 0.5 halfway up";
}

// The progress line in terminals of every width: the richest layout that
// ends before the last column.
TEST(ProgressText, FitsEveryWidthAndGivesUpTheLeastFirst) {
  const long long done = 370000, total = 1000000;
  const double seconds = 21.1, window = 0.0318;
  // Zero columns asks for the full text without a limit. The figures follow from the arguments:
  // 37% of 20 cells is 7.4, so 7 are filled; 370000 / 21.1 is about 17536 a second; the 630000
  // examples left take 35.9 seconds, shown as 0:36.
  const std::string full = progress_text(done, total, seconds, window, 0);
  EXPECT_EQ(full, "[#######-------------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318");
  // The full text has 77 characters and needs 78 columns; at 77 the bar shrinks from 20 cells to
  // 10. Narrower still, the speed goes first, then the window, the bar, the counts and the time
  // left. At 3 columns even the percentage is cut to two characters.
  const struct {
    int columns;
    const char* text;
  } cases[] = {
      {200, "[#######-------------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {78, "[#######-------------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {77, "[###-------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {68, "[###-------]  37% 370000/1000000  17536/s  0:36 left  window 0.0318"},
      {67, "[###-------]  37% 370000/1000000  0:36 left  window 0.0318"},
      {50, "[###-------]  37% 370000/1000000  0:36 left"},
      {40, " 37% 370000/1000000  0:36 left"},
      {25, " 37%  0:36 left"},
      {10, " 37%"},
      {3, " 3"},
      {1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    const std::string text = progress_text(done, total, seconds, window, c.columns);
    EXPECT_EQ(text, c.text);
    // Strictly less, because a character in the last column can make a terminal go on to the next
    // line, and the progress line could then no longer be overwritten in place.
    EXPECT_LT(text.size(), static_cast<size_t>(c.columns));
  }
}

// Ended by a signal in the middle of a run with both files: the temporary
// files go, the notice names the signal (none for SIGPIPE), and the process
// ends by the signal itself.
TEST(ExitCleanupDeathTest, EndingSignalsRemoveTheTemporaries) {
  const struct {
    int sig;
    // Matched against what the child process wrote to its standard error. How far the run came
    // depends on the machine, so the pattern takes any number of examples.
    const char* notice;
  } cases[] = {
      {SIGINT, "^rtrl-train: interrupted after [0-9]+ examples; no file written\n$"},
      {SIGTERM, "^rtrl-train: ended by SIGTERM after [0-9]+ examples; no file written\n$"},
      {SIGHUP, "^rtrl-train: ended by SIGHUP after [0-9]+ examples; no file written\n$"},
      {SIGUSR1, "^rtrl-train: ended by SIGUSR1 after [0-9]+ examples; no file written\n$"},
      {SIGXFSZ, "^rtrl-train: ended by SIGXFSZ after [0-9]+ examples; no file written\n$"},
      {SIGALRM, "^rtrl-train: ended by SIGALRM after [0-9]+ examples; no file written\n$"},
      {SIGPIPE, "^$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    ScratchDir dir;
    // So many examples cannot be trained in the fifth of a second before the signal, so the run is
    // still busy when it comes.
    TrainOptions o = short_run(1000000000, 1000, 3, 1);
    o.csv = dir.path + "/rows.csv";
    o.svg = dir.path + "/curve.svg";
    const int sig = c.sig;
    // The block runs in a child process, so the handlers and the death stay out of the test
    // program. Its standard output goes to /dev/null. A run that ended by itself would reach
    // _Exit(0), and the test would fail because no signal killed the child.
    EXPECT_EXIT(
        {
          exit_cleanup_install();
          // The signal comes from another thread while the run trains.
          std::thread([sig] {
            // The wait gives the run time to open its temporary files and start training, so that
            // there is something to clean up.
            usleep(200000);
            kill(getpid(), sig);
          }).detach();
          std::FILE* null = std::fopen("/dev/null", "w");
          run_train(o, null, stderr, nullptr);
          std::_Exit(0);
        },
        testing::KilledBySignal(sig), c.notice);
    // Checked in the parent after the child has died. The child never ran its ScratchDir
    // destructor, so an empty directory is the work of the cleanup alone. The name behind the
    // arrows is evaluated only on a failure, when the set has a first entry.
    EXPECT_TRUE(entries(dir.path).empty()) << *entries(dir.path).begin();
  }
}


// A failed index check in the middle of a run with both files: its report,
// the notice of its SIGABRT, no file left, and status 255 as in rtrl-adder.
TEST(ExitCleanupDeathTest, FailedCheckCleansUpEnds255) {
  ScratchDir dir;
  TrainOptions o = short_run(1000000000, 1000, 3, 1);
  o.csv = dir.path + "/rows.csv";
  o.svg = dir.path + "/curve.svg";
  // Here the child must exit with a code instead of dying by a signal, although SIGABRT was raised
  // on the way, as the second line of its output shows.
  EXPECT_EXIT(
      {
        exit_cleanup_install();
        // The check fails on another thread while the run trains.
        std::thread([] {
          usleep(200000);
          CVector<double> v(4);
          // Index 4 is one past the last of four elements. volatile keeps the compiler from
          // working with the known value, so the check is made while the program runs, on this
          // thread and not on the one that trains.
          volatile int past_end = 4;
          std::printf("%f\n", v[past_end]);
        }).detach();
        std::FILE* null = std::fopen("/dev/null", "w");
        run_train(o, null, stderr, nullptr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(255),
      "^Assertion failed at arrays/checked_array.h line [0-9]+: index >= 0 && index < size\n"
      "rtrl-train: ended by SIGABRT after [0-9]+ examples; no file written\n$");
  EXPECT_TRUE(entries(dir.path).empty()) << *entries(dir.path).begin();
}

}  // namespace
