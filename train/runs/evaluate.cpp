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

// One example through the ring with its weights frozen: the example's
// sequence with no sensitivity work and no adjustment.
struct FrozenRule {
  void Step(C_RNN&, int, const KernelBuild&) {}
  void Adjust(C_RNN&, const KernelBuild&) {}
};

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
  const std::vector<PairOutcome> outcomes = evaluate_pairs(trainer.network());
  const SumsGrid grid = outcome_grid(outcomes);
  int right = 0;
  for (const PairOutcome& o : outcomes) right += o.right ? 1 : 0;

  std::string s =
      format("# checkpoint %s: seed %u, %lld examples trained, %d hidden units, %s at rate %s%s\n",
             name.c_str(), setting.seed, trained, setting.hidden,
             learning_rule_name(setting.method), rate_text(setting.rate).c_str(),
             setting.ring != kRing ? format(", ring %d", setting.ring).c_str() : "");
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
