/*
 * Joins two neighbouring rows of a learning curve, weighting each average by what it was taken
 * over, so that repeated joining agrees, up to rounding, with averaging once over everything.
 */
#include "train/output/chart_points.h"

#include <limits>

TrainRow merge_rows(const TrainRow& earlier, const TrainRow& later) {
  TrainRow merged = later;
  merged.row_examples = earlier.row_examples + later.row_examples;
  merged.windows = earlier.windows + later.windows;
  // A row without windows adds 0 here, because its mean may be NaN and NaN times 0 is still NaN.
  merged.mean_window = merged.windows > 0
                           ? ((earlier.windows > 0 ? earlier.mean_window * earlier.windows : 0.0) +
                              (later.windows > 0 ? later.mean_window * later.windows : 0.0)) /
                                 merged.windows
                           : std::numeric_limits<double>::quiet_NaN();
  merged.accuracy =
      merged.row_examples > 0
          ? (earlier.accuracy * earlier.row_examples + later.accuracy * later.row_examples) /
                merged.row_examples
          : 0.0;
  // Speeds join through time: 100 examples at 50 per second and 100 at 100 take 3 seconds, which
  // gives 66.7, not 75.
  const double seconds =
      (earlier.per_second > 0 ? earlier.row_examples / earlier.per_second : 0.0) +
      (later.per_second > 0 ? later.row_examples / later.per_second : 0.0);
  merged.per_second = seconds > 0 ? merged.row_examples / seconds : 0.0;
  return merged;
}
