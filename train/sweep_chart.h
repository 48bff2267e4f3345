// The learning curves of a sweep over seeds as an SVG chart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "train/trainer.h"

// A seed's accuracy against examples in at most kMostPoints points, so
// that memory and the file stay small whatever --examples and --report:
// up to 2 x kHalf rows each is a point; past that neighbouring points merge
// in pairs (the later examples, the accuracy weighted by the examples of
// each), and each point from then on takes twice as many rows. Curves of
// the same rows merge alike, so the points of seeds stay aligned.
class AccuracyCurve {
 public:
  static constexpr size_t kHalf = 512;
  static constexpr size_t kMostPoints = 2 * kHalf + 1;
  struct Point {
    long long examples;  // the examples at the last row of the point
    double accuracy;     // of the point's examples
  };

  void Add(const TrainRow& row);
  // The points, the rows not yet making a whole point last.
  std::vector<Point> points() const;

 private:
  struct Span {
    long long examples = 0, weight = 0;  // weight: examples in the span
    double right = 0.0;                  // sum of accuracy x examples of its rows
    double accuracy = 0.0;               // of its one row, exactly, while it has one
    long long rows = 0;
    Point point() const { return Point{examples, rows == 1 ? accuracy : right / weight}; }
  };
  std::vector<Span> full_;
  Span pending_;
  long long rows_per_point_ = 1;
};

AccuracyCurve curve_of(const std::vector<TrainRow>& rows);

// One seed's curve.
using SeedCurve = std::pair<std::uint32_t, AccuracyCurve>;

// The median over seeds of the accuracy at each examples count that some
// seed has a point at: (examples, median), ascending; the median of an even
// count is the mean of the middle two.
std::vector<std::pair<long long, double>> median_accuracy(const std::vector<SeedCurve>& seeds);

// One self-contained SVG document (800 x 480): every seed's accuracy curve
// drawn thinly, the median over seeds boldly, against examples; the title
// on top.
std::string svg_sweep_document(const std::vector<SeedCurve>& seeds, const std::string& title);
