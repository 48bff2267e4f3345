// The learning curves of a sweep over seeds as an SVG chart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "train/chart_points.h"
#include "train/trainer.h"

// Points of each seed's curve: fewer than for one run, for a sweep keeps a
// curve for each of its seeds (up to 10000) until the end.
constexpr size_t kSeedCurvePoints = 1024;

// One seed's curve: its seed and its chart points (chart_points.h).
using SeedCurve = std::pair<std::uint32_t, std::vector<TrainRow>>;

// The chart points of one seed's rows, at most kSeedCurvePoints.
std::vector<TrainRow> curve_of(const std::vector<TrainRow>& rows);

// The median over seeds of the accuracy at each examples count that some
// seed has a point at: (examples, median), ascending; the median of an even
// count is the mean of the middle two.
std::vector<std::pair<long long, double>> median_accuracy(const std::vector<SeedCurve>& seeds);

// One self-contained SVG document (800 x 480): every seed's accuracy curve
// drawn thinly, the median over seeds boldly, against examples; the title
// on top.
std::string svg_sweep_document(const std::vector<SeedCurve>& seeds, const std::string& title);
