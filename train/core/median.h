// The median, as the summaries of a sweep and its chart take it.
#pragma once

#include <vector>

// The median of values, in any order; of an even count, the mean of the
// middle two.
double median(std::vector<double> values);
