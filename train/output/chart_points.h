// The points that a chart draws, in bounded memory: once there are
// max_points, neighbouring points merge in pairs, and from then on each
// point stands for twice as many rows. The CSV and the printed table keep
// every row; a chart of 620 pixels loses nothing it could show. Points of
// the same row counts merge alike, so the curves of the seeds of a sweep
// stay aligned point by point.
#pragma once

#include <cstddef>
#include <vector>

#include "train/core/rows.h"

// Point is a row of a curve with a function merge_points(earlier, later)
// that joins two neighbouring ones.
template <class Point>
class BoundedPoints {
 public:
  explicit BoundedPoints(size_t max_points) : max_points_(max_points) {}

  void Add(const Point& row) {
    pending_ = pending_rows_ == 0 ? row : merge_points(pending_, row);
    if (++pending_rows_ < rows_per_point_) return;
    points_.push_back(pending_);
    pending_rows_ = 0;
    if (points_.size() < max_points_) return;
    // Full: every two neighbours become one.
    for (size_t k = 0; k < max_points_ / 2; ++k)
      points_[k] = merge_points(points_[2 * k], points_[2 * k + 1]);
    points_.resize(max_points_ / 2);
    rows_per_point_ *= 2;
  }
  // The points: every row merged into one of them, the rows not yet
  // making up a whole point as the last one.
  std::vector<Point> Points() const {
    std::vector<Point> points = points_;
    if (pending_rows_ > 0) points.push_back(pending_);
    return points;
  }
  // Rows per point.
  long long rows_per_point() const { return rows_per_point_; }

  // Everything the points go on from, for a checkpoint.
  struct State {
    std::vector<Point> points;  // the whole points
    Point pending{};            // the rows of the next point so far
    long long pending_rows = 0;
    long long rows_per_point = 1;
  };
  State Saved() const { return State{points_, pending_, pending_rows_, rows_per_point_}; }
  // Puts a saved state back; false (and nothing changed) when it is not one
  // that these points could have reached: fewer whole points than the
  // bound, a power of two of rows per point, fewer pending rows than that.
  bool Restore(const State& state) {
    const long long r = state.rows_per_point;
    if (state.points.size() >= max_points_ || r < 1 || (r & (r - 1)) != 0 ||
        state.pending_rows < 0 || state.pending_rows >= r)
      return false;
    points_ = state.points;
    pending_ = state.pending;
    pending_rows_ = state.pending_rows;
    rows_per_point_ = r;
    return true;
  }

 private:
  size_t max_points_;
  std::vector<Point> points_;
  Point pending_{};  // the rows of the next point so far
  long long pending_rows_ = 0;
  long long rows_per_point_ = 1;
};

// Two neighbouring rows as one: the later one's examples and smallest
// window, the mean window over both rows' windows, the accuracy over both
// rows' examples, the speed over both rows' time.
TrainRow merge_rows(const TrainRow& earlier, const TrainRow& later);
inline TrainRow merge_points(const TrainRow& earlier, const TrainRow& later) {
  return merge_rows(earlier, later);
}

// The rows of one run's chart: every figure of the rows, at most kMaxPoints.
class ChartPoints : public BoundedPoints<TrainRow> {
 public:
  static constexpr size_t kMaxPoints = 4096;
  ChartPoints() : BoundedPoints<TrainRow>(kMaxPoints) {}
};
