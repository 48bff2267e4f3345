// One seed's row loop, which the single run and every seed of a sweep
// share: the rows at the multiples of --report, the short last row, the
// saves at --save-every, and the count of examples that the handler of a
// signal reads (exit_cleanup.h).
#pragma once

#include <memory>
#include <string>

#include "train/cli/setting.h"
#include "train/files/checkpoint_file.h"
#include "train/output/chart_points.h"
#include "train/output/sweep_chart.h"
#include "train/runs/checkpoint.h"
#include "train/runs/summary.h"
#include "train/runs/trainer.h"

// A seed's training and what it gathers: the summary and the points of a
// run's chart or of a seed's curve in a sweep (the other null).
struct SeedTraining {
  RunSetting setting;
  Trainer* trainer = nullptr;
  SeedSummary* summary = nullptr;
  ChartPoints* chart = nullptr;
  SeedCurvePoints* curve = nullptr;
  // The CSV text written so far, which every checkpoint records; null
  // without a CSV file.
  const CsvRecord* csv = nullptr;
};

// What the one who runs the loop does with it.
class CSeedRowsOut {
 public:
  virtual ~CSeedRowsOut() = default;
  // After count more examples: false stops the loop (a sweep that ends).
  virtual bool Trained(long long count) = 0;
  // A row taken, after the summary and the points have it: an empty
  // string, or the line of a failed write.
  virtual std::string Row(const TrainRow& row) = 0;
  // The short last row of a run resumed where it ended, with nothing left
  // to train: printed by the run that saved it, and so in the summary and
  // the points only; an empty string, or the line of a failed write. A
  // CSV file that goes on from the checkpoint, which ends before that row,
  // takes it again.
  virtual std::string Reprint(const TrainRow&) { return std::string(); }
  // The checkpoint of a save at --save-every, made after the row it ends:
  // an empty string, or the line of a failed save.
  virtual std::string Save(const Checkpoint& checkpoint) = 0;
};

// How a seed's loop ended.
struct SeedRowsEnd {
  bool stopped = false;  // out.Trained said stop
  std::string error;     // a failed write or save
  // With saves: the state the run saves at its end. A run whose last row
  // is short saves its state before that row is taken, so that a run
  // resumed from it for more examples goes on with the same row as the run
  // in one go.
  std::unique_ptr<Checkpoint> final_state;
};

// Trains t from its trainer's examples to t.setting.examples, chunk
// examples at most between two calls of out.Trained, each row handed to
// out.Row and, every save_every examples (0: never) before the end,
// the checkpoint to out.Save. saves: whether the run keeps a checkpoint at
// its end (then made in the result).
SeedRowsEnd train_seed_rows(const SeedTraining& t, long long chunk, long long save_every,
                            bool saves, CSeedRowsOut& out);
