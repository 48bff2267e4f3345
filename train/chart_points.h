// The rows that a chart draws, in bounded memory: once there are
// max_points, neighbouring points merge in pairs, and from then on each
// point stands for twice as many rows. The CSV and the printed table keep
// every row; a chart of 620 pixels loses nothing it could show. Points of
// the same row counts merge alike, so the curves of the seeds of a sweep
// stay aligned point by point.
#pragma once

#include <vector>

#include "train/trainer.h"

class ChartPoints {
 public:
  static constexpr size_t kMaxPoints = 4096;  // the curve of one run

  explicit ChartPoints(size_t max_points = kMaxPoints) : max_points_(max_points) {}
  void Add(const TrainRow& row);
  // The points: every row merged into one of them, the rows not yet
  // making up a whole point as the last one.
  std::vector<TrainRow> Points() const;
  // Rows per point.
  long long rows_per_point() const { return rows_per_point_; }

 private:
  size_t max_points_;
  std::vector<TrainRow> points_;
  TrainRow pending_;  // the rows of the next point so far
  long long pending_rows_ = 0;
  long long rows_per_point_ = 1;
};

// Two neighbouring rows as one: the later one's examples and smallest
// window, the mean window over both rows' windows, the accuracy over both
// rows' examples, the speed over both rows' time.
TrainRow merge_rows(const TrainRow& earlier, const TrainRow& later);
