#include "train/core/median.h"

#include <algorithm>

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size(), m = n / 2;
  return n % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}
