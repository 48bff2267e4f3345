#include "train/runs/seed_rows.h"

#include <algorithm>

#include "train/files/exit_cleanup.h"
#include "train/runs/checkpoint.h"

namespace {

Checkpoint* state_of(const SeedTraining& t) {
  Checkpoint* checkpoint =
      new Checkpoint(make_checkpoint(t.setting, *t.trainer, *t.summary, t.chart, t.curve));
  if (t.csv != nullptr) add_csv_record(checkpoint, *t.csv);
  return checkpoint;
}

// The row goes into the summary and the points.
void gather(const SeedTraining& t, const TrainRow& row) {
  summary_add(t.summary, row);
  if (t.chart != nullptr) t.chart->Add(row);
  if (t.curve != nullptr) t.curve->Add(accuracy_point(row));
}

}  // namespace

SeedRowsEnd train_seed_rows(const SeedTraining& t, long long chunk, long long save_every,
                            bool saves, CSeedRowsOut& out) {
  SeedRowsEnd end;
  Trainer& trainer = *t.trainer;
  const long long examples = t.setting.examples, report = t.setting.report;
  while (trainer.examples() < examples) {
    // Rows end at the multiples of --report, wherever the run began.
    const long long row_end = std::min(examples, (trainer.examples() / report + 1) * report);
    while (trainer.examples() < row_end) {
      const long long count = std::min(chunk, row_end - trainer.examples());
      trainer.Train(count);
      exit_cleanup_count(count);
      if (!out.Trained(count)) {
        end.stopped = true;
        return end;
      }
    }
    if (saves && row_end % report != 0) end.final_state.reset(state_of(t));
    const TrainRow row = trainer.TakeRow();
    gather(t, row);
    end.error = out.Row(row);
    if (!end.error.empty()) return end;
    // Every --save-every examples, the rows so far and the state after
    // them: a crash leaves both as of the same example.
    if (save_every > 0 && trainer.examples() % save_every == 0 && trainer.examples() < examples) {
      end.error = out.Save(*std::unique_ptr<Checkpoint>(state_of(t)));
      if (!end.error.empty()) return end;
    }
  }
  if (trainer.row_examples() > 0) {
    // Resumed at the end of a run whose last row was short, with nothing
    // left to train: that row, printed by the run that saved it, goes into
    // the summary and the points as it did there.
    if (saves) end.final_state.reset(state_of(t));
    const TrainRow row = trainer.TakeRow();
    gather(t, row);
    end.error = out.Reprint(row);
  }
  if (saves && !end.final_state) end.final_state.reset(state_of(t));
  return end;
}
