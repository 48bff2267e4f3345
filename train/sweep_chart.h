// The learning curves of a sweep over seeds as an SVG chart.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "train/trainer.h"

// One seed's rows.
using SeedRows = std::pair<std::uint32_t, std::vector<TrainRow>>;

// The median over seeds of the accuracy at each examples count that some
// seed has a row at: (examples, median), ascending; the median of an even
// count is the mean of the middle two.
std::vector<std::pair<long long, double>> median_accuracy(const std::vector<SeedRows>& seeds);

// One self-contained SVG document (800 x 480): every seed's accuracy curve
// drawn thinly, the median over seeds boldly, against examples; the title
// on top. A curve of more than 2000 rows is drawn through every k-th row
// (and the last) so that the file stays small.
std::string svg_sweep_document(const std::vector<SeedRows>& seeds, const std::string& title);
