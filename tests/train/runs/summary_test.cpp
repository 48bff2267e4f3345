// The summary table of a sweep.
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
  // Accuracy reaches 1 at 200 examples and falls back to 0.75, so the first perfect row, the best
  // and the last accuracy each have to come from a different rule.
  const SeedSummary a = summarize_rows(
      3,
      {row(100, 0, nan, inf, 0.5), row(200, 4, 0.25, 0.125, 1.0), row(300, 4, 0.5, 0.0625, 0.75)});
  EXPECT_EQ(a.first_perfect, 200);
  EXPECT_EQ(a.best_accuracy, 1.0);
  EXPECT_EQ(a.last_accuracy, 0.75);
  EXPECT_EQ(summary_row(a),
            "          3         200         1.0000         0.7500          0.5      0.0625\n");
  // The largest 32-bit seed has ten digits, which tests the width of the seed column; with no
  // window closed, NaN and infinity must both print as "-".
  const SeedSummary b = summarize_rows(4294967295u, {row(100, 0, nan, inf, 0.25)});
  EXPECT_EQ(summary_row(b),
            " 4294967295       never         0.2500         0.2500            -           -\n");
  EXPECT_EQ(summary_row(b).size(), summary_header().size()) << "aligned under the header";
  const SeedSummary c = summarize_rows(5, {row(100, 4, 1.5, 1.0, 1.0)});
  const SeedSummary d = summarize_rows(6, {row(400, 4, 1.5, 1.0, 1.0)});
  // The firsts in order are 100, 200, never, so the middle one is 200; the last accuracies 0.25,
  // 0.75, 1 give 0.75.
  EXPECT_EQ(summary_closing({a, b, c}),
            "# 2 of 3 seeds reached accuracy 1; median first at 1: 200; median last accuracy "
            "0.7500\n");
  // An even count takes the mean of the middle two: (200 + 400) / 2 = 300 and (0.75 + 1) / 2 =
  // 0.875.
  EXPECT_EQ(summary_closing({a, b, c, d}),
            "# 3 of 4 seeds reached accuracy 1; median first at 1: 300; median last accuracy "
            "0.8750\n");
  // The middle two are 200 and never, which have no finite mean, so the median is never; the
  // accuracies still give (0.75 + 0.25) / 2 = 0.5.
  EXPECT_EQ(summary_closing({a, b}),
            "# 1 of 2 seeds reached accuracy 1; median first at 1: never; median last accuracy "
            "0.5000\n");
  EXPECT_EQ(summary_table({a, b}),
            summary_header() + summary_row(a) + summary_row(b) + summary_closing({a, b}));
  EXPECT_EQ(summary_closing({c}),
            "# 1 of 1 seed reached accuracy 1; median first at 1: 100; median last accuracy "
            "1.0000\n");
}

}  // namespace
