/*
 * Merges training rows into chart points of equal row counts. Add folds each row into pending_ and
 * moves it to points_ once rows_per_point_ rows are in; a full list is halved in place, and later
 * points take twice as many rows. Points copies the list and appends an unfinished pending_.
 */
#include "train/chart_points.h"

#include <limits>

TrainRow merge_rows(const TrainRow& earlier, const TrainRow& later) {
  TrainRow merged = later;
  merged.row_examples = earlier.row_examples + later.row_examples;
  merged.windows = earlier.windows + later.windows;
  merged.mean_window =
      merged.windows > 0
          ? ((earlier.windows > 0 ? earlier.mean_window * earlier.windows : 0.0) +
             (later.windows > 0 ? later.mean_window * later.windows : 0.0)) /
                merged.windows
          : std::numeric_limits<double>::quiet_NaN();
  // Weighted by examples: accuracy 0.5 over 100 and 1.0 over 300 give (50 + 300) / 400 = 0.875.
  merged.accuracy = merged.row_examples > 0
                        ? (earlier.accuracy * earlier.row_examples +
                           later.accuracy * later.row_examples) /
                              merged.row_examples
                        : 0.0;
  const double seconds = (earlier.per_second > 0 ? earlier.row_examples / earlier.per_second : 0.0) +
                         (later.per_second > 0 ? later.row_examples / later.per_second : 0.0);
  merged.per_second = seconds > 0 ? merged.row_examples / seconds : 0.0;
  return merged;
}

void ChartPoints::Add(const TrainRow& row) {
  pending_ = pending_rows_ == 0 ? row : merge_rows(pending_, row);
  if (++pending_rows_ < rows_per_point_) return;
  points_.push_back(pending_);
  pending_rows_ = 0;
  if (points_.size() < max_points_) return;
  // Full: every two neighbours become one.
  for (size_t k = 0; k < max_points_ / 2; ++k)
    points_[k] = merge_rows(points_[2 * k], points_[2 * k + 1]);
  points_.resize(max_points_ / 2);
  // The list can only fill up just after a point is finished, so no half-built point is waiting
  // when the size doubles.
  rows_per_point_ *= 2;
}

std::vector<TrainRow> ChartPoints::Points() const {
  std::vector<TrainRow> points = points_;
  if (pending_rows_ > 0) points.push_back(pending_);
  return points;
}
