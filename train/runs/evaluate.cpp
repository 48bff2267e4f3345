#include "train/runs/evaluate.h"

#include <memory>

#include "network/example_sequence.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/checkpoint_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/svg_parts.h"
#include "train/runs/checkpoint.h"
#include "train/runs/run.h"
#include "train/runs/trainer.h"

namespace {

// The members that a frozen example changes (activations and parameters:
// the forward pass writes the next hidden state and the outputs, the
// hand-over the parameters), copied from one ring into another of the same
// extents.
void copy_state(C_RNN& to, C_RNN& from) {
  for (int r = 0; r < from.n.size; ++r) {
    C_RNNLayer& t = *to.n[r];
    C_RNNLayer& f = *from.n[r];
    t.input.Fill(f.input);
    t.hidden.Fill(f.hidden);
    t.output.Fill(f.output);
    t.target.Fill(f.target);
    t.FillWeights(&f);
  }
  to.index = from.index;
}

// The measure of a task with memory: the next kFrozenExamples of the
// checkpoint's stream and task state, the weights frozen; the accuracy,
// the task's grids and every cell of them below 1 in place of the wrong
// pairs, which here are decided by more than the example's own pair.
constexpr long long kFrozenExamples = 10000;

std::string memory_measure(Trainer& trainer, SumsGrid* grids) {
  const Task task = trainer.task();
  const long long right = trainer.RunFrozen(kFrozenExamples, grids);
  std::string s = format(
      "# the next %lld examples of the checkpoint's stream and task state, the weights "
      "frozen\n",
      kFrozenExamples);
  s += format("# accuracy %.4f: %lld of %lld examples right\n",
              static_cast<double>(right) / kFrozenExamples, right, kFrozenExamples);
  for (int g = 0; g < task_grids(task); ++g)
    s += sums_grid_text(grids[g], format("right answers per %s over those %lld examples",
                                         grid_subject(task, g).c_str(), kFrozenExamples));
  std::string cells;
  int below = 0;
  for (int g = 0; g < task_grids(task); ++g)
    for (int a = 0; a < SumsGrid::kSide; ++a)
      for (int b = 0; b < SumsGrid::kSide; ++b) {
        const long long n = grids[g].seen[a][b], r = grids[g].right[a][b];
        if (n == 0 || r == n) continue;
        below += 1;
        if (task == Task::kCarry)
          cells += format("%8d %4d %4d %6d %6lld %6lld\n", g, a, b, (a + b + g) & 15, r, n);
        else
          cells += format("%6d %4d %4d %6lld %6lld\n", a, b, (a + b) & 15, r, n);
      }
  s += format("# cells below 1: %d\n", below);
  if (below > 0)
    s += task == Task::kCarry ? "#  carry    a    b  a+b+c  right   seen\n"
                              : "#    a    b  a+b  right   seen\n";
  return s + cells;
}

}  // namespace

std::vector<PairOutcome> evaluate_pairs(C_RNN& network) {
  const int R = network.n.size;
  C_RNNLayer& first = *network.n[0];
  // The state each pair starts from, kept in a ring of its own.
  // Without sensitivities: no frozen example reads them.
  RandomSource unused;  // the weights drawn for it are replaced at once
  C_RNN saved(R, first.input.size - 1, first.hidden.size, first.output.size - 1, unused,
              Sensitivities::kNone);
  copy_state(saved, network);
  CVector<double> input(kInputs), target(kOutputs);
  std::vector<PairOutcome> outcomes;
  for (int a = 0; a < SumsGrid::kSide; ++a)
    for (int b = 0; b < SumsGrid::kSide; ++b) {
      copy_state(network, saved);
      code_example(a, b, input, target);
      PairOutcome outcome;
      outcome.a = a;
      outcome.b = b;
      FrozenRule frozen;
      // Leaves the ring past the copy of the fifth step, as all_bits_right
      // reads it after a training step.
      outcome.error = train_example(network, frozen, input, target);
      outcome.right = all_bits_right(network, kOutputs);
      C_RNNLayer& fifth = *network.n[(network.index + R - 1) % R];
      for (int u = 0; u < kOutputs; ++u)
        if (fifth.output[u] > 0.5) outcome.answer |= 1 << u;
      outcomes.push_back(outcome);
    }
  copy_state(network, saved);
  return outcomes;
}

SumsGrid outcome_grid(const std::vector<PairOutcome>& outcomes) {
  SumsGrid grid;
  for (const PairOutcome& o : outcomes) grid.Count(o.a, o.b, o.right);
  return grid;
}

int run_evaluate(const TrainOptions& options, std::FILE* out, std::FILE* err) {
  const ExitCleanupJob job("evaluating");
  if (overwritten_input({options.evaluate}, options, out, err)) return kExitUsage;
  const std::string name = "'" + options.evaluate + "'";
  Checkpoint checkpoint;
  std::string error = load_checkpoint(options.evaluate, &checkpoint);
  RunSetting setting;
  long long trained = 0;
  if (error.empty()) error = read_setting(checkpoint, name, &setting, &trained);
  if (!error.empty()) return report_failure(err, error);
  std::unique_ptr<AtomicFile> svg;
  if (!options.svg.empty()) {
    svg.reset(new AtomicFile(options.svg, out, err));
    error = svg->Open();
    if (!error.empty()) return report_failure(err, error);
  }
  std::FILE* text = svg && svg->TakesStandardOutput() ? err : out;
  const char* text_name = text == err ? "standard error" : "standard output";

  // The whole checkpoint must be sound, though only its network is used.
  Trainer trainer(setting);
  SeedSummary summary = empty_summary(setting.seed);
  // The points of a run's chart, or of a seed's curve when the file is of
  // a sweep: read and checked as --resume reads them.
  ChartPoints chart;
  SeedCurvePoints curve;
  const bool of_sweep = checkpoint.Find("chart") == nullptr && checkpoint.Find("curve") != nullptr;
  error = restore_run(checkpoint, name, &trainer, &summary, of_sweep ? nullptr : &chart,
                      of_sweep ? &curve : nullptr);
  if (!error.empty()) return report_failure(err, error);
  // setting_text less its leading ", ".
  std::string s =
      format("# checkpoint %s: seed %u, %lld examples trained, %d hidden units, %s\n", name.c_str(),
             setting.seed, trained, setting.hidden, setting_text(setting).substr(2).c_str());
  if (setting.task != Task::kAdd) {
    SumsGrid grids[2];
    s += memory_measure(trainer, grids);
    std::fputs(s.c_str(), text);
    error = stream_error(text, text_name);
    if (!error.empty()) return report_failure(err, error);
    if (svg)
      error = svg->Commit(stacked_svg(
          task_grids_svg(setting.task, grids, 800,
                         format(", the network of seed %u after %lld examples, %lld more frozen",
                                setting.seed, trained, kFrozenExamples))));
    return error.empty() ? kExitOk : report_failure(err, error);
  }
  const std::vector<PairOutcome> outcomes = evaluate_pairs(trainer.network());
  const SumsGrid grid = outcome_grid(outcomes);
  int right = 0;
  for (const PairOutcome& o : outcomes) right += o.right ? 1 : 0;

  s += "# every pair of addends once, from the saved state, the weights frozen\n";
  s += format("# accuracy %.4f: %d of 256 pairs right\n", right / 256.0, right);
  s += sums_grid_text(grid, "right answers per pair of addends, each pair once");
  s += format("# wrong pairs: %d\n", 256 - right);
  if (right < 256) {
    s += "#    a    b  a+b  answer     error\n";
    for (const PairOutcome& o : outcomes)
      if (!o.right)
        s += format("%6d %4d %4d %7d %9.6f\n", o.a, o.b, (o.a + o.b) & 15, o.answer, o.error);
  }
  std::fputs(s.c_str(), text);
  error = stream_error(text, text_name);
  if (!error.empty()) return report_failure(err, error);
  if (svg) {
    error = svg->Commit(sums_grid_svg(
        grid, 800,
        format("right answers per pair of addends, the network of seed %u after %lld examples",
               setting.seed, trained)));
    if (!error.empty()) return report_failure(err, error);
  }
  return kExitOk;
}
