// One run: its rows on standard output and in the CSV file.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/core/format.h"
#include "train/output/csv.h"
#include "train/output/sums_grid.h"
#include "train/runs/trainer.h"

namespace {

// Standard output: the seed line, the header, one aligned row per report
// and the summary; the CSV file: its header and the same rows in full.
TEST(TrainRun, StdoutAndCsvHoldTheRows) {
  ScratchDir dir;
  TrainOptions o = short_run(130, 50, 5, 77);
  o.csv = dir.path + "/rows.csv";
  const RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<TrainRow> rows = trainer_rows(o);
  ASSERT_EQ(rows.size(), 3u);

  // The seed line, the header, the rows, the done line, then the grid of
  // right answers per pair of addends in '#' lines.
  std::vector<std::string> out = split(r.out, '\n');
  const std::vector<std::string> grid = split(sums_grid_text(SumsGrid()), '\n');
  ASSERT_EQ(out.size(), 2 + rows.size() + 1 + grid.size()) << r.out;
  for (size_t k = 2 + rows.size() + 1; k < out.size(); ++k) EXPECT_EQ(out[k][0], '#') << out[k];
  out.resize(2 + rows.size() + 1);
  EXPECT_EQ(out[0],
            "# seed 77, 130 examples, 5 hidden units, rtrl at rate 1, a row every 50 examples");
  EXPECT_EQ(out[1] + "\n", table_header());
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    const std::string& line = out[2 + k];
    EXPECT_EQ(line.size() + 1, table_header().size()) << "aligned under the header";
    std::istringstream fields(line);
    long long examples;
    std::string mean, smallest;
    double accuracy, rate;
    fields >> examples >> mean >> smallest >> accuracy >> rate;
    ASSERT_FALSE(fields.fail()) << line;
    EXPECT_EQ(examples, rows[k].examples);
    EXPECT_NEAR(std::strtod(mean.c_str(), nullptr), rows[k].mean_window,
                1e-5 * rows[k].mean_window);
    EXPECT_NEAR(accuracy, rows[k].accuracy, 5e-5);
    EXPECT_GT(rate, 0.0);
  }
  EXPECT_EQ(out.back().find("# done: seed 77, 130 examples, "), 0u) << out.back();
  char smallest[64];
  std::snprintf(smallest, sizeof smallest, "; smallest window %.6g; last accuracy %.4f; ",
                rows.back().smallest, rows.back().accuracy);
  EXPECT_NE(out.back().find(smallest), std::string::npos) << out.back();
  std::string first = "accuracy 1 never";
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (it->accuracy == 1.0) first = "accuracy 1 first at " + std::to_string(it->examples);
  EXPECT_EQ(out.back().substr(out.back().rfind("; ") + 2), first);

  const std::vector<std::string> csv = split(read_file(o.csv), '\n');
  ASSERT_EQ(csv.size(), 1 + rows.size());
  EXPECT_EQ(csv[0],
            "seed,examples,mean_window_sum,smallest_window_sum,accuracy,examples_per_second,"
            "method,learning_rate,ring,hidden,report,planned_examples,task,truncation");
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("csv row " + std::to_string(k));
    const std::vector<std::string> f = split(csv[1 + k], ',');
    ASSERT_EQ(f.size(), 14u) << csv[1 + k];
    EXPECT_EQ(f[0], "77") << "the seed of a single run is the first column too";
    EXPECT_EQ(std::stoll(f[1]), rows[k].examples);
    // Every figure reads back as the same double.
    EXPECT_EQ(std::strtod(f[2].c_str(), nullptr), rows[k].mean_window);
    EXPECT_EQ(std::strtod(f[3].c_str(), nullptr), rows[k].smallest);
    EXPECT_EQ(std::strtod(f[4].c_str(), nullptr), rows[k].accuracy);
    const double speed = std::strtod(f[5].c_str(), nullptr);
    EXPECT_GT(speed, 0.0);
    char shortest[32];
    *std::to_chars(shortest, shortest + sizeof shortest - 1, speed).ptr = '\0';
    EXPECT_EQ(f[5], shortest) << "the speed in its shortest exact form";
    EXPECT_EQ(f[6] + "," + f[7] + "," + f[8] + "," + f[9] + "," + f[10], "rtrl,1,2,5,50")
        << "the setting that made the row";
    EXPECT_EQ(f[11], "130") << "the examples the run was made for, not those done";
    EXPECT_EQ(f[12] + "," + f[13], "add,1") << "the task and the truncation";
  }
}

// Before the first window closes there is no window figure: "-" for the
// person, an empty field in the CSV file.
TEST(TrainRun, RowsWithoutAWindowShowNoFigure) {
  TrainRow row;
  row.examples = 10;
  row.row_examples = 10;
  row.windows = 0;
  row.mean_window = std::numeric_limits<double>::quiet_NaN();
  row.smallest = std::numeric_limits<double>::infinity();
  row.accuracy = 0.5;
  row.per_second = 100;
  EXPECT_EQ(csv_row(7, row, "snap1,0.5,2,9,10"), "7,10,,,0.5,100,snap1,0.5,2,9,10\n");
  std::istringstream fields(table_row(row));
  std::string examples, mean, smallest;
  fields >> examples >> mean >> smallest;
  EXPECT_EQ(mean, "-");
  EXPECT_EQ(smallest, "-");
  // A window that is not a number is shown as such, not hidden.
  row.windows = 1;
  EXPECT_EQ(csv_row(7, row, "rtrl,1,3,16,10"), "7,10,nan,,0.5,100,rtrl,1,3,16,10\n");
  // The speed too in its shortest exact form.
  row.per_second = 28919.0;
  EXPECT_EQ(csv_row(7, row, "rtrl,1,3,16,10"), "7,10,nan,,0.5,28919,rtrl,1,3,16,10\n");
  row.per_second = 1.0 / 3;
  EXPECT_EQ(csv_row(7, row, "rtrl,1,3,16,10"), "7,10,nan,,0.5,0.3333333333333333,rtrl,1,3,16,10\n");
}

// A count of one names its thing in the singular, in every line that
// counts: a run's first and last lines, the grid's, a sweep's.
TEST(TrainRun, OneIsSingularInEveryLineThatCounts) {
  const struct {
    long long count;
    const char* noun;
    std::string text;
  } counts[] = {{1, "seed", "1 seed"},
                {0, "seed", "0 seeds"},
                {2, "hidden unit", "2 hidden units"},
                {1, "hidden unit", "1 hidden unit"},
                {1000000, "example", "1000000 examples"}};
  for (const auto& c : counts) EXPECT_EQ(count_text(c.count, c.noun), c.text);
  EXPECT_EQ(row_every_text(1), "a row every example");
  EXPECT_EQ(row_every_text(10000), "a row every 10000 examples");

  TrainOptions o = short_run(1, 1, 1, 5);
  const RunResult r = run(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "# seed 5, 1 example, 1 hidden unit, rtrl at rate 1, a row every example");
  EXPECT_NE(r.out.find("\n# done: seed 5, 1 example, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n# right answers per pair of addends over the last example "),
            std::string::npos)
      << r.out;
  o.seed_given = false;
  o.seeds = {5};
  const RunResult swept = sweep(o);
  ASSERT_EQ(swept.status, 0) << swept.err;
  EXPECT_EQ(swept.out.substr(0, swept.out.find('\n')),
            "# sweep of 1 seed (5), 1 example each, 1 hidden unit, rtrl at rate 1, a row every "
            "example, 1 at once");
  EXPECT_NE(swept.out.find("\n# 0 of 1 seed reached accuracy 1"), std::string::npos) << swept.out;
}

}  // namespace
