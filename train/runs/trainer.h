// rtrl-train: the training of rtrl-adder without a screen, at full speed,
// with a learning curve.
//
// The same network (ring of kRing copies, kInputs inputs, kOutputs outputs,
// kHidden hidden units unless told otherwise), the same example stream
// (make_example, from a random source seeded as seed_random seeds the
// program's), the same training step
// (C_RNN::Evaluate) and the same window statistics (WindowStats) as the
// interactive program. Every --report examples make one row:
//
//   examples     examples trained so far
//   mean window  mean of the complete-window sums that closed in the row
//   smallest     smallest complete-window sum so far (WindowStats::smallest)
//   accuracy     share of the row's examples whose four output bits were all
//                on the right side of 0.5
//   examples/s   training speed over the row (the one column that is not
//                the same from run to run)
//
// The rest of rtrl-train sits beside it by job: cli/ (the command line),
// runs/ (this trainer, the run, the sweep and its summary), output/ (the
// rows as text, CSV and SVG), files/ (where a file goes, and what a signal
// undoes); train/main.cpp wires them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "network/learning_rules.h"
#include "network/random_source.h"
#include "task/adder.h"
#include "task/targets.h"
#include "train/cli/setting.h"
#include "train/core/rows.h"
#include "train/output/sums_grid.h"

class C_RNN;
struct Checkpoint;
struct KernelBuild;

// One example through the ring with its weights frozen: the example's
// sequence with no sensitivity work and no adjustment.
struct FrozenRule {
  void Step(C_RNN&, int, const KernelBuild&) {}
  void Adjust(C_RNN&, const KernelBuild&) {}
};

// True when all outputs that have a target were on the target's side of
// 0.5 in the copy that ran the fifth step of the example just trained (the
// copy before index). The stop unit is not counted; 0.5 itself is wrong.
bool all_bits_right(C_RNN& network, int bits);

// One network trained on the example stream, with its statistics. Each
// trainer draws from a random source of its own, seeded with seed: the same
// seed gives the same bits whatever else runs at the same time, and the
// same draws as rtrl-adder's source seeded alike. The network keeps the
// full sensitivities only for the rule that reads them (rtrl); uoro's
// signs come from a second source, seeded with uoro_sign_seed(seed), so
// that the examples are the same for every rule.
class Trainer {
 public:
  // The network of the setting's hidden units and ring, trained by its rule
  // at its rate on the stream of its seed.
  explicit Trainer(const RunSetting& setting);
  Trainer(int hidden, std::uint32_t seed, int ring = kRing);
  ~Trainer();
  Trainer(const Trainer&) = delete;
  Trainer& operator=(const Trainer&) = delete;

  // Trains on the next count examples of the stream.
  void Train(long long count);
  // Closes the current row and starts the next one; the row's time runs
  // from the end of the one before (or of the construction) to now.
  TrainRow TakeRow();
  // Counts the right answers per pair that decides the answer (the task's
  // grids, task_target) from the example with this 0-based number on (by
  // default none are counted).
  void CountSumsFrom(long long first) { sums_from_ = first; }
  // The same for a restored trainer, which keeps the counts it has when
  // they began at first, or when first is later than they began and before
  // the examples so far (a run that goes on for less than a row further
  // than it was made for); otherwise it starts a fresh count, from first or
  // from now, whichever is later.
  void ResumeSumsFrom(long long first);
  // The grid of right answers counted so far: grid 0, or for carry the
  // grid of this carry in (0 or 1).
  const SumsGrid& sums(int grid = 0) const { return sums_[grid]; }
  Task task() const { return task_; }
  // What the task keeps from the example before into the next.
  const TaskState& task_state() const { return task_state_; }

  long long examples() const { return examples_; }
  const WindowStats& stats() const { return stats_; }
  // Examples in the row not yet taken.
  long long row_examples() const { return row_examples_; }
  // The network, for a look at it with its weights frozen.
  C_RNN& network() { return *network_; }

  // Runs the next count examples of the stream through the network with
  // its weights frozen (the example's sequence, no rule's work and no
  // adjustment), the hidden state and the task's state going on from one
  // example into the next as in training; counts each example in grids
  // (task_grids of them) by what decides its answer, and returns the
  // examples that were right. The windows, rows and the trainer's own
  // grids are left as they were.
  long long RunFrozen(long long count, SumsGrid* grids);

  // The trainer's whole state as sections of a checkpoint (the network's
  // copies and ring position, the random source, the rule's state, the
  // windows, the row so far, the sums grid), and back into a trainer made
  // with the same extents: an empty string, or one line saying which field
  // does not fit. Both walk the one list of WalkState
  // (train/runs/trainer_state.cpp). Nothing is changed unless all fits.
  void SaveTo(Checkpoint* checkpoint) const;
  std::string RestoreFrom(const Checkpoint& checkpoint);

 private:
  // Hands every field of the trainer's state, section by section, to the
  // visitor (train/runs/checkpoint_fields.h: a writer or a reader).
  template <class V>
  void WalkState(V& v);

  // Calls visit(name, member) for what the rule of the setting carries
  // from example to example (its ForEachState).
  template <class Visit>
  void ForEachRuleState(Visit&& visit) const {
    rule_->Visit([&](auto& rule) { rule.ForEachState(visit); });
  }

  template <class Rule>
  void TrainWith(Rule& rule, long long count);
  // Draws the next example into input_ and target_ (the task's target, its
  // state moved on) and says where the grids count it.
  TaskTarget NextExample();

  RandomSource source_;
  Task task_;
  TaskState task_state_;
  std::unique_ptr<C_RNN> network_;
  // The rule of the setting. It keeps what it carries between examples in
  // members its ForEachState lists (network/learning_rules.h); rtrl's
  // sensitivities are the network's.
  std::unique_ptr<ChosenRule> rule_;
  CVector<double> input_;
  CVector<double> target_;
  WindowStats stats_;
  long long examples_ = 0;
  // The current row.
  std::chrono::steady_clock::time_point row_start_;
  long long row_examples_ = 0;
  long long row_right_ = 0;
  int row_windows_ = 0;
  double row_window_total_ = 0.0;  // window sums added in closing order
  long long sums_from_ = -1;       // -1: no pair is counted
  SumsGrid sums_[2];               // carry's two grids; the first alone for the other tasks
};

// The rows as the person at the terminal reads them.
std::string table_header();
std::string table_row(const TrainRow& row);
