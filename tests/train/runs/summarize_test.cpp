// --summarize: the table of a sweep from its CSV files, the files it
// refuses, files made anywhere, settings side by side, and outputs that
// would overwrite an input.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process/parsed_arguments.h"
#include "testing/files.h"
#include "tests/train/runs/command_line.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/core/format.h"
#include "train/output/csv.h"
#include "train/runs/settings_table.h"
#include "train/runs/summarize.h"
#include "train/runs/summary.h"

namespace {

// The texts read by one CurveReader, each as a file of its own named
// "x.csv", "y.csv", ... in turn; the first error, or an empty string.
std::string read_texts(CurveReader* reader, const std::vector<std::string>& texts) {
  for (size_t k = 0; k < texts.size(); ++k) {
    std::FILE* f = std::tmpfile();
    std::fwrite(texts[k].data(), 1, texts[k].size(), f);
    std::rewind(f);
    const std::string error = reader->Read(f, std::string(1, static_cast<char>('x' + k)) + ".csv");
    std::fclose(f);
    if (!error.empty()) return error;
  }
  return std::string();
}

// run_summarize of files with its two streams captured.
RunResult summarize(const std::vector<std::string>& files, const std::string& svg = "") {
  TrainOptions s;
  s.summarize = true;
  s.files = files;
  s.svg = svg;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  r.status = run_summarize(s, out, err);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

// --summarize of a sweep's CSV file, of its seeds' single-run files in any
// order and of files joined with cat, prints the sweep's own table, and
// names the setting of the rows: a file of the six columns of figures alone
// has none recorded, and files of both are two blocks.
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
  ASSERT_TRUE(
      write_file(dir.path + "/joined.csv", read_file(singles[2]) + "\n" + read_file(singles[0])));
  // The same rows with the six columns of figures alone.
  auto six_columns = [&](const std::string& text, const std::string& name) {
    std::string kept;
    for (const std::string& line : split(text, '\n')) {
      if (line.empty()) continue;
      std::vector<std::string> fields = split(line, ',');
      fields.resize(6);
      for (size_t k = 0; k < fields.size(); ++k) kept += (k > 0 ? "," : "") + fields[k];
      kept += "\n";
    }
    EXPECT_TRUE(write_file(dir.path + "/" + name, kept));
    return dir.path + "/" + name;
  };
  const std::string six = six_columns(read_file(o.csv), "six.csv");
  const std::string six_of_two =
      six_columns(read_file(singles[0]) + read_file(singles[1]), "six_of_two.csv");
  const std::string recorded =
      "600 examples, 4 hidden units, rtrl at rate 1, a row every 150 examples";
  const struct {
    std::vector<std::string> files;
    std::string setting;
  } cases[] = {
      {{o.csv}, recorded},
      {{singles[2], singles[0], singles[1]}, recorded},
      {{dir.path + "/joined.csv", singles[1]}, recorded},
      {{six}, "setting not recorded"},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const std::string& f : c.files) names += " " + f.substr(f.rfind('/') + 1);
    SCOPED_TRACE("files:" + names);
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
                  (c.files.size() == 1 ? " file" : " files") + "; " + c.setting);
    EXPECT_EQ(summary_part(text), table);
  }
  // Seed 11 recorded, seeds 2 and 5 not: a block each.
  const RunResult both = summarize({singles[2], six_of_two});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out.substr(0, both.out.find('\n')), "# summary of 2 settings from 2 files");
  EXPECT_NE(both.out.find("\n# " + recorded + ": 1 seed (11) from 1 file\n"), std::string::npos)
      << both.out;
  EXPECT_NE(both.out.find("\n# setting not recorded: 2 seeds (2,5) from 1 file\n"),
            std::string::npos)
      << both.out;
}

// What --summarize refuses: one line naming the file and the line, status 1.
// Files after the first are those of one run after another.
TEST(Summarize, FilesThatAreNotCurvesFailWithALine) {
  // The six columns of files made before the setting was recorded, and
  // the header of today's.
  const std::string header =
      "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n";
  const std::string setting_header =
      "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second,method,"
      "learning_rate,ring,hidden,report\n";
  // A file of before the task and truncation columns; then one of today.
  const std::string planned_header =
      "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second,method,"
      "learning_rate,ring,hidden,report,planned_examples\n";
  const std::string task_header = csv_header();
  const struct {
    std::vector<std::string> texts;
    std::string fault;
  } cases[] = {
      {{"examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n5000,1,1,0.5,9\n"},
       "x.csv:1: a header line without the column 'seed'"},
      {{"1,100,,,0.5,9.0\n"}, "x.csv:1: a row before the header line"},
      {{header + "1,100,,,0.5\n"}, "x.csv:2: 5 fields where the header names 6"},
      {{header + "1,100,,,0.5,9\n1,100,,,0.5,9\n"},
       "x.csv:3: seed 1 has a row at 100 examples after one at 100"},
      {{header + "x,100,,,0.5,9\n"}, "x.csv:2: the seed is not a seed"},
      {{header + "1,0,,,0.5,9\n"}, "x.csv:2: the examples are not a count"},
      {{header + "1,100,big,,0.5,9\n"}, "x.csv:2: the mean window 'big' is not a decimal number"},
      {{header + "1,100,,1e,0.5,9\n"}, "x.csv:2: the smallest window '1e' is not a decimal number"},
      {{header + "1,100,,,1.5,9\n"}, "x.csv:2: the accuracy '1.5' is not a share from 0 to 1"},
      // Figures that strtod takes but no run writes, or that cannot be.
      {{header + "1,100,inf,1,0.5,9\n"}, "x.csv:2: the mean window 'inf' is not a decimal number"},
      {{header + "1,100,nan,1,0.5,9\n"}, "x.csv:2: the mean window 'nan' is not a decimal number"},
      {{header + "1,100,2,-nan,0.5,9\n"}, "x.csv:2: the smallest window '-nan' is not a decimal"},
      {{header + "1,100,2,1e999,0.5,9\n"}, "x.csv:2: the smallest window '1e999' is not a decimal"},
      {{header + "1,100,-2,1,0.5,9\n"}, "x.csv:2: the mean window '-2' is not a decimal number"},
      {{header + "1,100,2,-1,0.5,9\n"}, "x.csv:2: the smallest window '-1' is not a decimal"},
      {{header + "1,100,0x1p1,1,0.5,9\n"}, "x.csv:2: the mean window '0x1p1' is not a decimal"},
      {{header + "1,100,2,1,0x1p-1,9\n"}, "x.csv:2: the accuracy '0x1p-1' is not a share"},
      {{header + "1,100,2,1,-0,9\n"}, "x.csv:2: the accuracy '-0' is not a share"},
      {{header + "1,100,2, 1,0.5,9\n"}, "x.csv:2: the smallest window ' 1' is not a decimal"},
      {{header + "1,100,2,,0.5,9\n"}, "x.csv:2: a mean window without a smallest window"},
      {{header + "1,100,2,1,0.5,9\n1,200,2,1.5,0.5,9\n"},
       "x.csv:3: the smallest window of seed 1 rises above 1"},
      {{header + "1,100,2,1,0.5,9\n1,200,,,0.5,9\n"},
       "x.csv:3: the smallest window of seed 1 rises above 1"},
      {{header + "1,100,2,1,0.5,9\n", header + "1,200,2,1.5,0.5,9\n"},
       "y.csv:2: the smallest window of seed 1 rises above 1"},
      // The parts of one run overlap with rows that differ, or come out of
      // order; a row repeated within a part, or out of order within the
      // later part, or of no row read before.
      {{header + "1,100,2,1,0.5,9\n1,200,2,1,0.5,9\n", header + "1,200,2,1,0.75,9\n"},
       "y.csv:2: seed 1 has a row at 200 examples unlike the one at 200 read before"},
      {{header + "1,100,2,1,0.5,9\n1,200,2,1,0.5,9\n", header + "1,200,2,0.5,0.5,9\n"},
       "y.csv:2: seed 1 has a row at 200 examples unlike the one at 200 read before"},
      {{header + "1,100,2,1,0.5,9\n1,200,2,1,0.5,9\n" + header + "1,200,3,1,0.5,9\n"},
       "x.csv:5: seed 1 has a row at 200 examples unlike the one at 200 read before"},
      {{header + "1,200,2,1,0.5,9\n", header + "1,100,2,1,0.5,9\n"},
       "y.csv:2: seed 1 has a row at 100 examples after one at 200"},
      {{header + "1,100,2,1,0.5,9\n1,300,2,1,0.5,9\n", header + "1,200,2,1,0.5,9\n"},
       "y.csv:2: seed 1 has a row at 200 examples after one at 300"},
      {{header + "1,100,2,1,0.5,9\n1,200,2,1,0.5,9\n",
        header + "1,200,2,1,0.5,8\n1,100,2,1,0.5,8\n"},
       "y.csv:3: seed 1 has a row at 100 examples after one at 200"},
      {{header + "1,100,2,1,0.5,9\n1,200,2,1,0.5,9\n",
        header + "1,200,2,1,0.5,8\n1,200,2,1,0.5,8\n"},
       "y.csv:3: seed 1 has a row at 200 examples after one at 200"},
      // A file without a header: none at all, or blank lines only.
      {{""}, "x.csv: an empty file"},
      {{header, "\n\n"}, "y.csv: an empty file"},
      {{header + std::string(5000, '1') + "\n"}, "x.csv:2: a line longer than 4096 bytes"},
      // The setting columns: all or none, each a figure of a setting.
      {{"seed,examples,mean_window_sum,smallest_window_sum,accuracy,method,ring\n"},
       "x.csv:1: a header line with setting columns but without 'learning_rate'"},
      {{setting_header + "1,100,,,0.5,9\n"}, "x.csv:2: 6 fields where the header names 11"},
      {{setting_header + "1,100,2,1,0.5,9,,1,2,16,100\n"},
       "x.csv:2: the method '' is not a learning rule of rtrl-train"},
      {{setting_header + "1,100,2,1,0.5,9,sgd,1,2,16,100\n"},
       "x.csv:2: the method 'sgd' is not a learning rule of rtrl-train"},
      {{setting_header + "1,100,2,1,0.5,9,uoro,-1,2,16,100\n"},
       "x.csv:2: the learning rate '-1' is not a rate above 0"},
      {{setting_header + "1,100,2,1,0.5,9,uoro,1,9,16,100\n"},
       "x.csv:2: the ring '9' is not a whole number from 2 to 8"},
      {{setting_header + "1,100,2,1,0.5,9,rtrl,0,2,16,100\n"},
       "x.csv:2: the learning rate '0' is not a rate above 0"},
      {{setting_header + "1,100,2,1,0.5,9,rtrl,1,1,16,100\n"},
       "x.csv:2: the ring '1' is not a whole number from 2 to 8"},
      {{setting_header + "1,100,2,1,0.5,9,rtrl,1,2,0,100\n"},
       "x.csv:2: the hidden units '0' are not a count of them"},
      {{setting_header + "1,100,2,1,0.5,9,rtrl,1,2,16,x\n"},
       "x.csv:2: the report 'x' is not a count of examples"},
      // The planned examples: a count, at least the row's examples, and
      // only beside the setting.
      {{planned_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100,x\n"},
       "x.csv:2: the planned examples 'x' are not a count of examples from the row's on"},
      {{planned_header + "1,200,2,1,0.5,9,rtrl,1,2,16,100,199\n"},
       "x.csv:2: the planned examples '199' are not a count of examples from the row's on"},
      {{planned_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100\n"},
       "x.csv:2: 11 fields where the header names 12"},
      {{"seed,examples,mean_window_sum,smallest_window_sum,accuracy,planned_examples\n"},
       "x.csv:1: a header line with 'planned_examples' but without the setting columns"},
      // The task and the truncation: names and counts of rtrl-train's,
      // only beside the setting.
      {{task_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100,100,sum,1\n"},
       "x.csv:2: the task 'sum' is not one of rtrl-train"},
      {{task_header + "1,100,2,1,0.5,9,bptt,1,2,16,100,100,carry,0\n"},
       "x.csv:2: the truncation '0' is not a whole number from 1 to 1024"},
      {{task_header + "1,100,2,1,0.5,9,bptt,1,2,16,100,100,delay,1025\n"},
       "x.csv:2: the truncation '1025' is not a whole number from 1 to 1024"},
      {{task_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100,100,add\n"},
       "x.csv:2: 13 fields where the header names 14"},
      {{"seed,examples,mean_window_sum,smallest_window_sum,accuracy,task\n"},
       "x.csv:1: a header line with 'task' but without the setting columns"},
      {{"seed,examples,mean_window_sum,smallest_window_sum,accuracy,truncation\n"},
       "x.csv:1: a header line with 'truncation' but without the setting columns"},
      // Control bytes quoted from the file are shown, not sent.
      {{setting_header + "1,100,2,1,0.5,9,rtrl,1,2,16,10" + std::string(1, '\0') + "0\r\n"},
       "x.csv:2: the report '10\\x000' is not a count of examples"},
      {{setting_header + "1,100,2,1,0.5,9,r\x1b[2Jtl,1,2,16,100\n"},
       "x.csv:2: the method 'r\\x1b[2Jtl' is not a learning rule of rtrl-train"},
      // One run in one setting, its rate written two ways: the row again,
      // but not in the same words; and again with other planned examples.
      {{setting_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100\n",
        setting_header + "1,100,2,1,0.5,9,rtrl,1.0,2,16,100\n"},
       "y.csv:2: seed 1 has a row at 100 examples unlike the one at 100 read before"},
      {{planned_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100,200\n",
        planned_header + "1,100,2,1,0.5,9,rtrl,1,2,16,100,300\n"},
       "y.csv:2: seed 1 has a row at 100 examples unlike the one at 100 read before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.front());
    CurveReader reader(false);
    const std::string fault = read_texts(&reader, c.texts);
    EXPECT_EQ(fault.find(c.fault), 0u) << fault;
    EXPECT_EQ(fault.find('\n'), std::string::npos);
  }
  // Through the whole run: status 1, one line, and no SVG left.
  ScratchDir dir;
  TrainOptions s;
  s.summarize = true;
  s.files = {dir.path + "/missing.csv"};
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

// A line that never ends (a device such as /dev/zero given as the file) is
// refused once it is too long, without reading on: the stream here gives
// bytes without a line end until the reader closes it, or 64 MiB at most.
TEST(Summarize, ALineWithoutEndIsRefusedWithoutReadingOn) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  constexpr long long kMost = 64LL << 20;
  long long sent = 0;
  std::thread writer([&] {
    const std::string ones(65536, '1');
    while (sent < kMost) {
      const ssize_t n = send(ends[1], ones.data(), ones.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += n;
    }
    close(ends[1]);
  });
  std::FILE* f = fdopen(ends[0], "rb");
  ASSERT_NE(f, nullptr);
  CurveReader reader(false);
  const std::string fault = reader.Read(f, "endless");
  std::fclose(f);
  writer.join();
  EXPECT_EQ(fault, "endless:1: a line longer than 4096 bytes (not a CSV file of rtrl-train?)");
  EXPECT_LT(sent, kMost);
}

// What files made anywhere may hold and --summarize takes as the file a
// run wrote: a byte-order mark and CR LF line ends (a spreadsheet's), and a
// run in two parts (a resumed run), each part a file of its own.
TEST(Summarize, TakesMarksLineEndsAndARunInParts) {
  ScratchDir dir;
  TrainOptions o = short_run(600, 150, 4, 2);
  o.csv = dir.path + "/whole.csv";
  ASSERT_EQ(run(o).status, 0);
  const std::vector<std::string> lines = split(read_file(o.csv), '\n');
  ASSERT_EQ(lines.size(), 5u);
  const RunResult whole = summarize({o.csv}, dir.path + "/whole.svg");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string table = summary_part(whole.out);
  ASSERT_NE(table, "");

  std::string crlf = "\xEF\xBB\xBF";
  for (const std::string& line : lines) crlf += line + "\r\n";
  ASSERT_TRUE(write_file(dir.path + "/crlf.csv", crlf));
  ASSERT_TRUE(
      write_file(dir.path + "/part1.csv", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"));
  ASSERT_TRUE(write_file(dir.path + "/part2.csv",
                         "\xEF\xBB\xBF" + lines[0] + "\n" + lines[3] + "\n" + lines[4] + "\n"));
  // Parts that overlap, as a run resumed after a kill -9 into a new file
  // leaves them: the rows after its checkpoint written again, the same but
  // for their speed (the sixth field).
  auto at_speed = [](const std::string& line, const std::string& speed) {
    std::vector<std::string> fields = split(line, ',');
    fields[5] = speed;
    std::string text;
    for (size_t k = 0; k < fields.size(); ++k) text += (k > 0 ? "," : "") + fields[k];
    return text + "\n";
  };
  ASSERT_TRUE(write_file(dir.path + "/part3.csv",
                         lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n"));
  const std::string again =
      lines[0] + "\n" + at_speed(lines[2], "1") + at_speed(lines[3], "2") + lines[4] + "\n";
  ASSERT_TRUE(write_file(dir.path + "/again.csv", again));
  ASSERT_TRUE(write_file(dir.path + "/joined.csv", read_file(dir.path + "/part3.csv") + again));
  const struct {
    std::vector<std::string> files;
  } cases[] = {
      {{dir.path + "/crlf.csv"}},
      {{dir.path + "/part1.csv", dir.path + "/part2.csv"}},
      {{dir.path + "/part1.csv", dir.path + "/again.csv"}},  // one row again
      {{dir.path + "/part3.csv", dir.path + "/again.csv"}},  // two
      {{dir.path + "/joined.csv"}},                          // two, in one file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.back());
    const RunResult r = summarize(c.files, dir.path + "/parts.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "# summary of 1 seed (2) from " +
                  count_text(static_cast<long long>(c.files.size()), "file") +
                  "; 600 examples, 4 hidden units, rtrl at rate 1, a row every 150 examples");
    EXPECT_EQ(summary_part(r.out), table);
    EXPECT_EQ(polylines(read_file(dir.path + "/parts.svg")),
              polylines(read_file(dir.path + "/whole.svg")));
  }
}

// What a kill -9 between the two renames of a save leaves, built: the CSV
// file one save ahead of the checkpoint (its rows up to 1200 or 1400 of a
// run of 1500, the checkpoint at 1100), and the run resumed from the
// checkpoint into a new file, which writes the rows after 1100 again.
// --summarize of the two takes each repeated row once, the first read, and
// gives the table of the run in one go; a repeated row that differs is
// refused with its line, status 1.
TEST(Summarize, AKilledRunAndItsResumeGiveTheWholeRun) {
  ScratchDir dir;
  const std::vector<std::string> setting = {"--seed",   "3",   "--hidden", "4",
                                            "--report", "100", "--quiet"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.end(), setting.begin(), setting.end());
    return more;
  };
  ASSERT_EQ(train(with({"--examples", "1500", "--csv", in(dir, "one.csv")})).status, 0);
  ASSERT_EQ(train(with({"--examples", "1100", "--save", in(dir, "r.ckpt")})).status, 0);
  const Result rest = train({"--resume", in(dir, "r.ckpt"), "--examples", "1500", "--csv",
                             in(dir, "part2.csv"), "--quiet"});
  ASSERT_EQ(rest.status, 0) << rest.err;
  const RunResult one = summarize({in(dir, "one.csv")});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<std::string> lines = lines_in(read_file(in(dir, "one.csv")));
  ASSERT_EQ(lines.size(), 16u);
  const std::vector<std::string> resumed = lines_in(read_file(in(dir, "part2.csv")));
  ASSERT_EQ(resumed.size(), 5u);
  ASSERT_EQ(resumed[1].substr(0, 7), "3,1200,") << "the resumed rows start after the checkpoint";
  // The killed run's file, its speeds other than the resumed run's.
  auto ahead_to = [&](size_t rows) {
    std::string text = lines[0] + "\n";
    for (size_t k = 1; k <= rows; ++k) {
      std::vector<std::string> fields = split(lines[k], ',');
      fields[5] = "1";
      for (size_t f = 0; f < fields.size(); ++f) text += (f > 0 ? "," : "") + fields[f];
      text += "\n";
    }
    return text;
  };
  for (const size_t rows : {12, 14}) {
    SCOPED_TRACE("the killed run's file at " + std::to_string(rows * 100));
    ASSERT_TRUE(write_file(in(dir, "r.csv"), ahead_to(rows)));
    const RunResult both = summarize({in(dir, "r.csv"), in(dir, "part2.csv")});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out.substr(0, both.out.find('\n')),
              "# summary of 1 seed (3) from 2 files; 1500 examples, 4 hidden units, rtrl at rate "
              "1, a row every 100 examples");
    EXPECT_EQ(summary_part(both.out), summary_part(one.out));
  }
  // The repeated row with another accuracy: refused at its line.
  std::vector<std::string> fields = split(resumed[1], ',');
  fields[4] = fields[4] == "0" ? "1" : "0";
  std::string edited = resumed[0] + "\n";
  for (size_t f = 0; f < fields.size(); ++f) edited += (f > 0 ? "," : "") + fields[f];
  edited += "\n";
  for (size_t k = 2; k < resumed.size(); ++k) edited += resumed[k] + "\n";
  ASSERT_TRUE(write_file(in(dir, "edited.csv"), edited));
  ASSERT_TRUE(write_file(in(dir, "r.csv"), ahead_to(12)));
  const RunResult refused = summarize({in(dir, "r.csv"), in(dir, "edited.csv")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "rtrl-train: " + in(dir, "edited.csv") +
                             ":2: seed 3 has a row at 1200 examples unlike the one at 1200 read "
                             "before (a row repeated in a later file is the same but for "
                             "examples_per_second)\n");
  EXPECT_EQ(refused.out, "");
}

// A later file repeats rows among the last CKeptRows::kKeptRows of a run: a
// row older than those is taken for a part out of order.
TEST(Summarize, ARepeatIsOfTheLastRowsOfItsRun) {
  const std::string header =
      "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n";
  const long long rows = static_cast<long long>(CKeptRows::kKeptRows) + 100;
  std::string first = header;
  for (long long k = 1; k <= rows; ++k) first += "1," + std::to_string(k * 100) + ",2,1,0.5,9\n";
  auto again_from = [&](long long k) {
    return header + "1," + std::to_string(k * 100) + ",2,1,0.5,8\n1," +
           std::to_string((rows + 1) * 100) + ",2,1,0.5,8\n";
  };
  const long long oldest_kept = rows - static_cast<long long>(CKeptRows::kKeptRows) + 1;
  CurveReader kept(false);
  EXPECT_EQ(read_texts(&kept, {first, again_from(oldest_kept)}), "");
  ASSERT_EQ(kept.settings().size(), 1u);
  EXPECT_EQ(kept.settings()[0].runs.at(1).last_examples, (rows + 1) * 100);
  CurveReader forgotten(false);
  EXPECT_EQ(read_texts(&forgotten, {first, again_from(oldest_kept - 1)}),
            "y.csv:2: seed 1 has a row at " + std::to_string((oldest_kept - 1) * 100) +
                " examples after one at " + std::to_string(rows * 100) +
                " (the same run read twice, or its parts out of order?)");
}

// Files of two settings, and one that does not record its setting: a block
// for each (the same seed in two settings is two runs), then the settings
// side by side; the chart has a panel for each.
TEST(Summarize, TwoSettingsGiveTwoBlocksAndAComparison) {
  ScratchDir dir;
  const std::string head =
      "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second,method,"
      "learning_rate,ring,hidden,report\n";
  const std::string a = dir.path + "/a.csv", b = dir.path + "/b.csv", c = dir.path + "/c.csv";
  // a: two seeds of rtrl; b: seed 1 of bptt, then (joined with cat) the rest
  // of seed 2 of rtrl, its rate written otherwise; c: six columns.
  ASSERT_TRUE(write_file(a, head + "1,100,8,4,0.5,9,rtrl,1,2,16,100\n"
                                   "1,200,2,1,1,9,rtrl,1,2,16,100\n"
                                   "2,100,9,5,0.25,9,rtrl,1,2,16,100\n"));
  ASSERT_TRUE(write_file(b, head +
                                "1,100,1,0.5,1,9,bptt,0.5,2,16,100\n"
                                "1,200,0.5,0.25,1,9,bptt,0.5,2,16,100\n" +
                                head + "2,200,6,3,0.5,9,rtrl,1.0,2,16,100\n"));
  ASSERT_TRUE(
      write_file(c,
                 "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second\n"
                 "1,100,7,6,0.75,9\n"));
  const RunResult r = summarize({a, b, c}, dir.path + "/chart.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string rtrl = "16 hidden units, rtrl at rate 1, a row every 100 examples";
  const std::string bptt = "16 hidden units, bptt at rate 0.5, a row every 100 examples";
  EXPECT_EQ(r.out,
            "# summary of 3 settings from 3 files\n"
            "# " +
                rtrl + ": 2 seeds (1-2) from 2 files\n" + summary_header() +
                "          1         200         1.0000         1.0000            2           1\n"
                "          2       never         0.5000         0.5000            6           3\n"
                "# 1 of 2 seeds reached accuracy 1; median first at 1: never; median last "
                "accuracy 0.7500\n"
                "# " +
                bptt + ": 1 seed (1) from 1 file\n" + summary_header() +
                "          1         100         1.0000         1.0000          0.5        0.25\n"
                "# 1 of 1 seed reached accuracy 1; median first at 1: 100; median last "
                "accuracy 1.0000\n"
                "# setting not recorded: 1 seed (1) from 1 file\n" +
                summary_header() +
                "          1       never         0.7500         0.7500            7           6\n"
                "# 0 of 1 seed reached accuracy 1; median first at 1: never; median last "
                "accuracy 0.7500\n"
                "# the settings side by side\n"
                "#   seeds  reached 1  median first at 1  median last accuracy  median smallest  "
                "median end  setting\n"
                "        2          1              never                0.7500                2"
                "           -  " +
                rtrl +
                "\n"
                "        1          1                100                1.0000             0.25"
                "           -  " +
                bptt +
                "\n"
                "        1          0              never                0.7500                6"
                "           -  setting not recorded\n"
                "# best setting: " +
                bptt +
                "\n"
                "# to validate it: rtrl-train --method bptt --rate 0.5 --hidden 16 --ring 2 "
                "--report 100 --seeds 2\n");
  const std::string svg = read_file(dir.path + "/chart.svg");
  EXPECT_EQ(tag_fault(svg), "");
  EXPECT_EQ(polylines(svg).size(), 3u + 2u + 2u) << "each panel: its seeds and their median";
  // Three panels side by side in one outer document, not each new one
  // wrapped around the ones before.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"1440\"", 0),
            0u);
  std::vector<size_t> opens;
  for (size_t at = svg.find("<svg"); at != std::string::npos; at = svg.find("<svg", at + 1))
    opens.push_back(at);
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_NE(svg.find("<svg x=\"0\" y=\"480\""), std::string::npos);
  EXPECT_NE(svg.find("<svg x=\"0\" y=\"960\""), std::string::npos);
  for (size_t k = 1; k + 1 < opens.size(); ++k)
    EXPECT_NE(svg.substr(opens[k], opens[k + 1] - opens[k]).find("</svg>"), std::string::npos)
        << "panel " << k << " ends before the next begins";
  for (const std::string& title : {rtrl + ": 2 seeds from 2 files", bptt + ": 1 seed from 1 file",
                                   std::string("setting not recorded: 1 seed from 1 file")})
    EXPECT_NE(svg.find(title), std::string::npos) << title;

  // Files of one setting: one block, the setting on its first line.
  const RunResult one = summarize({a});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.substr(0, one.out.find('\n')),
            "# summary of 2 seeds (1-2) from 1 file; " + rtrl);
  EXPECT_EQ(one.out.find("side by side"), std::string::npos);
}

// An output of --summarize that is one of its inputs, by any name, is a
// usage error: one line, status 2, every input as it was, nothing made.
TEST(Summarize, AnOutputThatIsAnInputIsAUsageError) {
  const std::string text = csv_header() + "1,100,8,4,0.5,9,rtrl,1,2,16,100\n";
  const struct {
    const char* name;
    std::vector<std::string> files;  // in the scratch directory; "-": in
    const char* svg;                 // the same; "" for none
    bool out_is_input;               // standard output appends to in.csv
    bool in_is_input;                // standard input reads in.csv
    std::string message;
  } cases[] = {
      {"--svg names the input",
       {"other.csv", "in.csv"},
       "in.csv",
       false,
       false,
       "--svg 'DIR/in.csv' would overwrite the input 'DIR/in.csv'"},
      {"--svg names a link to it",
       {"in.csv"},
       "link.csv",
       false,
       false,
       "--svg 'DIR/link.csv' would overwrite the input 'DIR/in.csv'"},
      {"--svg names a hard link to it",
       {"in.csv"},
       "hard.csv",
       false,
       false,
       "--svg 'DIR/hard.csv' would overwrite the input 'DIR/in.csv'"},
      {"--svg names the file of standard input",
       {"-"},
       "in.csv",
       false,
       true,
       "--svg 'DIR/in.csv' would overwrite the input standard input"},
      {"standard output appends to it",
       {"in.csv"},
       "",
       true,
       false,
       "standard output is the input 'DIR/in.csv', which it would overwrite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string in = dir.path + "/in.csv";
    ASSERT_TRUE(write_file(in, text));
    ASSERT_TRUE(write_file(dir.path + "/other.csv", text));
    ASSERT_EQ(::symlink("in.csv", (dir.path + "/link.csv").c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), (dir.path + "/hard.csv").c_str()), 0);
    const std::set<std::string> before = entries(dir.path);
    TrainOptions s;
    s.summarize = true;
    for (const std::string& f : c.files) s.files.push_back(f == "-" ? f : dir.path + "/" + f);
    if (*c.svg) s.svg = dir.path + "/" + c.svg;
    std::FILE* out = c.out_is_input ? std::fopen(in.c_str(), "a") : std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* input = c.in_is_input ? std::fopen(in.c_str(), "rb") : stdin;
    ASSERT_TRUE(out && err && input);
    const int status = run_summarize(s, out, err, input);
    std::fclose(out);
    if (c.in_is_input) std::fclose(input);
    std::string message = c.message;
    for (size_t at; (at = message.find("DIR")) != std::string::npos;)
      message.replace(at, 3, dir.path);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(read_stream(err), usage_error_text("rtrl-train", message));
    std::fclose(err);
    EXPECT_EQ(read_file(in), text);
    EXPECT_EQ(entries(dir.path), before);
  }
}

}  // namespace

namespace {
// CSV rows of one seed, a row every 100 examples from 100 to upto, made for
// planned examples: the mean window of the row at e examples is 20 - e/100
// (its smallest too), its accuracy 1 from perfect_at on.
std::string planned_rows(std::uint32_t seed, const std::string& method, long long planned,
                         long long upto, long long perfect_at = 0) {
  std::string text;
  for (long long e = 100; e <= upto; e += 100) {
    const std::string window = std::to_string(20 - e / 100);
    const char* accuracy = perfect_at > 0 && e >= perfect_at ? "1" : "0.5";
    text += std::to_string(seed) + "," + std::to_string(e) + "," + window + "," + window + "," +
            accuracy + ",9," + method + ",1,2,16,100," + std::to_string(planned) + ",add,1\n";
  }
  return text;
}
}  // namespace

// Files that record the planned examples: the label says them, a seed
// whose rows stop before them gets a warning line, and the settings side
// by side give the median smallest window and the median end of run (the
// mean window over the last tenth of the planned rows), in the order that
// --sort asks for.
TEST(Summarize, PlannedExamplesGiveWarningsEndsAndTheOrder) {
  ScratchDir dir;
  const std::string a = dir.path + "/a.csv", b = dir.path + "/b.csv";
  // In the order of their first rows: snap1, runs made for 200 and for
  // 300 examples; bptt, seed 1 made for 500 and resumed for 1000, in two
  // files (its last tenth the row at 1000, not the first part's at 500),
  // seeds 4 and 5 whole, 4 at 1 from 300; rtrl, seed 1 whole (11 rows,
  // its last tenth the rows at 1000 and 1100) and at 1 at 1100, seed 2
  // cut off at 800, at 1 from 700.
  ASSERT_TRUE(write_file(
      a, csv_header() + planned_rows(1, "snap1", 200, 200) + planned_rows(2, "snap1", 300, 300) +
             planned_rows(1, "bptt", 500, 500) + planned_rows(4, "bptt", 1000, 1000, 300) +
             planned_rows(5, "bptt", 1000, 1000) + planned_rows(1, "rtrl", 1100, 1100, 1100) +
             planned_rows(2, "rtrl", 1100, 800, 700)));
  std::string rest = csv_header();
  for (const std::string& line : split(planned_rows(1, "bptt", 1000, 1000), '\n'))
    if (!line.empty() && std::stoll(split(line, ',')[1]) > 500) rest += line + "\n";
  ASSERT_TRUE(write_file(b, rest));
  const std::string snap1 =
      "200 to 300 examples, 16 hidden units, snap1 at rate 1, a row every 100 examples";
  const std::string bptt =
      "1000 examples, 16 hidden units, bptt at rate 1, a row every 100 examples";
  const std::string rtrl =
      "1100 examples, 16 hidden units, rtrl at rate 1, a row every 100 examples";
  const std::string rows[] = {
      "        2          0              never                0.5000             17.5"
      "        17.5  " +
          snap1,
      "        3          1              never                0.5000               10"
      "          10  " +
          bptt,
      "        2          2                900                1.0000             10.5"
      "           -  " +
          rtrl,
  };
  const struct {
    const char* sort;
    std::vector<int> order;  // of rows
  } cases[] = {
      {"", {0, 1, 2}},     {"seeds", {1, 0, 2}},    {"reached", {2, 1, 0}}, {"first", {2, 0, 1}},
      {"last", {2, 0, 1}}, {"smallest", {1, 2, 0}}, {"end", {1, 0, 2}},     {"setting", {1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--sort ") + c.sort);
    TrainOptions s;
    s.summarize = true;
    s.files = {a, b};
    s.sort = c.sort;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_EQ(run_summarize(s, out, err), 0) << read_stream(err);
    const std::string text = read_stream(out);
    std::fclose(out);
    std::fclose(err);
    std::string table = "# the settings side by side\n" + settings_header();
    for (const int k : c.order) table += rows[k] + "\n";
    // The best by its rule, whatever the order, and the command that runs
    // it on as many seeds after the files' last.
    table += "# best setting: " + rtrl +
             "\n# to validate it: rtrl-train --method rtrl --rate 1 --hidden 16 --ring 2 "
             "--report 100 --examples 1100 --seeds 3-4\n";
    ASSERT_NE(text.find("# the settings side by side\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find("# the settings side by side\n")), table);
    // The warning names the seed cut off, under its setting's table.
    EXPECT_NE(text.find("\n# " + bptt + ": 3 seeds (1,4-5) from 2 files\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("median last accuracy 1.0000\n"
                        "# warning: seed 2 stops at 800 of its 1100 planned examples\n"
                        "# the settings side by side\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("warning: seed 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning: seed 4"), std::string::npos) << text;
  }
}

namespace {

// The task and the truncation are part of a setting: the rows of one seed
// in two tasks are two runs, each under its own name, while a file made
// before the columns were written reads as add and 1, the same setting as
// a file of today's add; the command that validates the best names them.
TEST(Summarize, TasksAndTruncationsAreSettingsOfTheirOwn) {
  ScratchDir dir;
  const std::string old_file = dir.path + "/old.csv", tasks = dir.path + "/tasks.csv";
  std::string old_rows;
  for (const std::string& line : split(planned_rows(1, "bptt", 200, 200), '\n'))
    if (!line.empty()) old_rows += line.substr(0, line.rfind(",add,1")) + "\n";
  ASSERT_TRUE(write_file(old_file,
                         "seed,examples,mean_window_sum,smallest_window_sum,accuracy,"
                         "examples_per_second,method,learning_rate,ring,hidden,report,"
                         "planned_examples\n" +
                             old_rows));
  auto retask = [](std::string rows, const std::string& task, int truncation) {
    std::string text;
    for (const std::string& line : split(rows, '\n'))
      if (!line.empty())
        text += line.substr(0, line.rfind(",add,1")) + "," + task + "," +
                std::to_string(truncation) + "\n";
    return text;
  };
  ASSERT_TRUE(write_file(tasks, csv_header() + planned_rows(2, "bptt", 200, 200) +
                                    retask(planned_rows(1, "bptt", 200, 200, 200), "carry", 1) +
                                    retask(planned_rows(1, "bptt", 200, 200, 100), "delay", 3)));
  const RunResult r = summarize({old_file, tasks});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string base = "# 200 examples, 16 hidden units, bptt at rate 1";
  const std::string tail = ", a row every 100 examples: ";
  const std::vector<std::string> lines = split(r.out, '\n');
  ASSERT_GE(lines.size(), 12u) << r.out;
  EXPECT_EQ(lines[0], "# summary of 3 settings from 2 files");
  EXPECT_EQ(lines[1], base + tail + "2 seeds (1-2) from 2 files");
  EXPECT_EQ(lines[6], base + ", task carry" + tail + "1 seed (1) from 1 file");
  EXPECT_EQ(lines[10], base + ", task delay, truncation 3" + tail + "1 seed (1) from 1 file");
  // The best, the earliest at 1, is validated with its task and truncation.
  EXPECT_NE(r.out.find("# to validate it: rtrl-train --method bptt --rate 1 --hidden 16 --ring 2 "
                       "--report 100 --task delay --truncation 3 --examples 200 --seeds 2\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
