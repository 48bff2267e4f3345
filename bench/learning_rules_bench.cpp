// One training step of each learning rule (network/learning_rules.h) at 16,
// 48 and 128 hidden units, through the example's sequence
// (network/example_sequence.h), on the program's ring of two copies:
//
//   RuleStep_rtrl/H    the program's rule (full sensitivities; cost H^4)
//   RuleStep_bptt/H    back-propagation through the example's five steps
//   RuleStep_snap1/H   the diagonal of the sensitivities
//   RuleStep_uoro/H    the rank-one estimate
//
// items = examples. Each network has trained on a few examples before the
// timing; the memory manager's report must show 0 allocations per step.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/memory_manager.h"
#include "network/example_sequence.h"
#include "network/learning_rules.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"

namespace {

// A fixed set of examples of the program's stream, made before timing.
struct RuleExamples {
  static constexpr int kCount = 64;
  CVector<double> input[kCount];
  CVector<double> target[kCount];
  RuleExamples() {
    RandomSource source(7);
    for (int e = 0; e < kCount; ++e) {
      input[e].Resize(kInputs);
      target[e].Resize(kOutputs);
      make_example(source, input[e], target[e]);
    }
  }
};

template <class Rule>
struct RuleBench {
  RuleExamples examples;
  RandomSource source{1};
  std::unique_ptr<C_RNN> net;
  std::unique_ptr<Rule> rule;
  int next = 0;

  RuleBench(int hiddens, Sensitivities kept) {
    net.reset(new C_RNN(kRing, kInputs, hiddens, kOutputs, source, kept));
  }
  void Warm() {
    for (int e = 0; e < 2; ++e) Step();
  }
  double Step() {
    const double error = train_example(*net, *rule, examples.input[next], examples.target[next]);
    next = (next + 1) % RuleExamples::kCount;
    return error;
  }
};

// The bench of one size, built in its first run and kept for the later
// ones, so that the memory manager's run counts the loop alone.
template <class Rule, class Make>
void run_rule(benchmark::State& state, Sensitivities kept, Make make) {
  static std::map<int, std::unique_ptr<RuleBench<Rule>>> benches;
  const int hiddens = static_cast<int>(state.range(0));
  std::unique_ptr<RuleBench<Rule>>& bench = benches[hiddens];
  if (!bench) {
    bench.reset(new RuleBench<Rule>(hiddens, kept));
    bench->rule.reset(make(*bench->net));
    bench->Warm();
  }
  for (auto _ : state) benchmark::DoNotOptimize(bench->Step());
  set_items_processed(state, state.iterations());
}

void BM_RuleStep_rtrl(benchmark::State& state) {
  run_rule<RtrlRule>(state, Sensitivities::kFull,
                     [](C_RNN& net) { return new RtrlRule(net, 1.0); });
}
void BM_RuleStep_bptt(benchmark::State& state) {
  run_rule<BpttRule>(state, Sensitivities::kNone,
                     [](C_RNN& net) { return new BpttRule(net, 1.0); });
}
void BM_RuleStep_snap1(benchmark::State& state) {
  run_rule<Snap1Rule>(state, Sensitivities::kNone,
                      [](C_RNN& net) { return new Snap1Rule(net, 1.0); });
}
void BM_RuleStep_uoro(benchmark::State& state) {
  run_rule<UoroRule>(state, Sensitivities::kNone,
                     [](C_RNN& net) { return new UoroRule(net, 1.0, uoro_sign_seed(1)); });
}

BENCHMARK(BM_RuleStep_rtrl)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleStep_bptt)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleStep_snap1)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleStep_uoro)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
