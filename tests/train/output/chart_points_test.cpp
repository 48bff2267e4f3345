// The bounded points of a chart.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "task/adder.h"
#include "testing/files.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/files/row_spill.h"
#include "train/output/chart_points.h"
#include "train/output/sums_grid.h"
#include "train/runs/trainer.h"

namespace {

// A chart of many more rows than its points: at most kMaxPoints, in order,
// each row in one of them, the last point at the last row.
TEST(ChartPoints, StayBoundedAndHoldEveryRow) {
  ChartPoints chart;
  const long long n = 3 * static_cast<long long>(ChartPoints::kMaxPoints) + 5;
  long long right = 0;
  for (long long k = 1; k <= n; ++k) {
    TrainRow row;
    row.examples = 10 * k;
    row.row_examples = 10;
    row.windows = k % 3 == 0 ? 0 : 1;
    row.mean_window = row.windows ? 1.0 / k : std::numeric_limits<double>::quiet_NaN();
    row.smallest = 1.0 / k;
    row.accuracy = (k % 10) / 10.0;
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
  EXPECT_DOUBLE_EQ(m.mean_window, 2.0) << "a row without windows adds none";
  EXPECT_DOUBLE_EQ(m.accuracy, (50 + 270) / 400.0);
  EXPECT_DOUBLE_EQ(m.smallest, 0.5);
  EXPECT_DOUBLE_EQ(m.per_second, 400 / 5.0);
}

}  // namespace
