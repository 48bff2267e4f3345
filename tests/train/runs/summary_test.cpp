// The summary table of a sweep, and the same table from CSV files.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/output/csv.h"
#include "train/runs/summarize.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

namespace {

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
  const SeedSummary a = summarize_rows(
      3,
      {row(100, 0, nan, inf, 0.5), row(200, 4, 0.25, 0.125, 1.0), row(300, 4, 0.5, 0.0625, 0.75)});
  EXPECT_EQ(a.first_perfect, 200);
  EXPECT_EQ(a.best_accuracy, 1.0);
  EXPECT_EQ(a.last_accuracy, 0.75);
  EXPECT_EQ(summary_row(a),
            "          3         200         1.0000         0.7500          0.5      0.0625\n");
  const SeedSummary b = summarize_rows(4294967295u, {row(100, 0, nan, inf, 0.25)});
  EXPECT_EQ(summary_row(b),
            " 4294967295       never         0.2500         0.2500            -           -\n");
  EXPECT_EQ(summary_row(b).size(), summary_header().size()) << "aligned under the header";
  const SeedSummary c = summarize_rows(5, {row(100, 4, 1.5, 1.0, 1.0)});
  const SeedSummary d = summarize_rows(6, {row(400, 4, 1.5, 1.0, 1.0)});
  EXPECT_EQ(summary_closing({a, b, c}),
            "# 2 of 3 seeds reached accuracy 1; median first at 1: 200; median last accuracy "
            "0.7500\n");
  EXPECT_EQ(summary_closing({a, b, c, d}),
            "# 3 of 4 seeds reached accuracy 1; median first at 1: 300; median last accuracy "
            "0.8750\n");
  EXPECT_EQ(summary_closing({a, b}),
            "# 1 of 2 seeds reached accuracy 1; median first at 1: never; median last accuracy "
            "0.5000\n");
  EXPECT_EQ(summary_table({a, b}),
            summary_header() + summary_row(a) + summary_row(b) + summary_closing({a, b}));
}

// --summarize of a sweep's CSV file, of its seeds' single-run files in any
// order and of files joined with cat, prints the sweep's own table, and
// names the setting of the rows: a file of the six columns of figures alone
// has none recorded.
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
    std::fputs((read_file(singles[2]) + "\n" + read_file(singles[0])).c_str(), joined.get());
  }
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
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        std::fopen((dir.path + "/" + name).c_str(), "w"), std::fclose);
    std::fputs(kept.c_str(), file.get());
    return dir.path + "/" + name;
  };
  const std::string six = six_columns(read_file(o.csv), "six.csv");
  const std::string six_of_two =
      six_columns(read_file(singles[0]) + read_file(singles[1]), "six_of_two.csv");
  const std::string recorded = "4 hidden units, rtrl at rate 1, a row every 150 examples";
  const struct {
    std::vector<std::string> files;
    std::string setting;
  } cases[] = {
      {{o.csv}, recorded},
      {{singles[2], singles[0], singles[1]}, recorded},
      {{dir.path + "/joined.csv", singles[1]}, recorded},
      {{six}, "setting not recorded"},
      {{singles[2], six_of_two}, "settings differ: " + recorded + "; setting not recorded"},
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
      {header + "1,100,,,0.5,9\n1,100,,,0.5,9\n",
       "x.csv:3: seed 1 has a row at 100 examples after one at 100"},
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
    const std::string fault = read_curve_csv(c.text, "x.csv", &seeds, &settings);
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

}  // namespace
