// The learning curves of a sweep over seeds as an SVG chart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "train/core/rows.h"
#include "train/output/chart_points.h"

// A point of a seed's accuracy curve: the share of right answers over its
// examples, summed as the rows come.
struct AccuracyPoint {
  long long examples = 0;  // at its last row
  long long weight = 0;    // its examples
  double right = 0.0;      // the sum of accuracy x examples of its rows
  double accuracy = 0.0;   // of its one row, exactly, or right / weight
};
AccuracyPoint accuracy_point(const TrainRow& row);
AccuracyPoint merge_points(const AccuracyPoint& earlier, const AccuracyPoint& later);

// A seed's accuracy curve, at most kSeedCurvePoints: fewer than for one run,
// for a sweep keeps a curve for each of its seeds (up to 10000) until the end.
constexpr size_t kSeedCurvePoints = 1024;
class SeedCurvePoints : public BoundedPoints<AccuracyPoint> {
 public:
  SeedCurvePoints() : BoundedPoints<AccuracyPoint>(kSeedCurvePoints) {}
};

// One seed's curve: its seed and its points.
using SeedCurve = std::pair<std::uint32_t, std::vector<AccuracyPoint>>;

// The points of one seed's rows.
std::vector<AccuracyPoint> curve_of(const std::vector<TrainRow>& rows);

// The median over seeds of the accuracy at each examples count that some
// seed has a point at: (examples, median), ascending; the median of an even
// count is the mean of the middle two.
std::vector<std::pair<long long, double>> median_accuracy(const std::vector<SeedCurve>& seeds);

// One self-contained SVG document (800 x 480): every seed's accuracy curve
// drawn thinly, the median over seeds boldly, against examples; the title
// on top.
std::string svg_sweep_document(const std::vector<SeedCurve>& seeds, const std::string& title);
