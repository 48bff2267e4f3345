// One training step of each learning rule (network/learning_rules.h) at 16,
// 48 and 128 hidden units, and of bptt, snap1 and uoro at 512 too, through
// the example's sequence (network/example_sequence.h), on the program's ring
// of two copies:
//
//   RuleStep_rtrl/H    the program's rule (full sensitivities; cost H^4)
//   RuleStep_bptt/H    back-propagation through the example's five steps
//   RuleStep_snap1/H   the diagonal of the sensitivities
//   RuleStep_uoro/H    the rank-one estimate
//   RuleStep_<rule>/<build>/H  bptt, snap1 and uoro with each build of the
//                      kernels that the processor runs, by name (the ones
//                      above run the loaded build; rtrl's step at rate 1 is
//                      TrainingStep/<build>)
//
// items = examples. Each network has trained on a few examples before the
// timing; the memory manager's report must show 0 allocations per step.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/memory_manager.h"
#include "network/example_sequence.h"
#include "network/kernel_builds.h"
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
  void Warm(const KernelBuild& kernels) {
    for (int e = 0; e < 2; ++e) Step(kernels);
  }
  double Step(const KernelBuild& kernels) {
    const double error =
        train_example(*net, *rule, examples.input[next], examples.target[next], kernels);
    next = (next + 1) % RuleExamples::kCount;
    return error;
  }
};

// The bench of one size and build (nullptr: the loaded one), built in its
// first run and kept for the later ones, so that the memory manager's run
// counts the loop alone.
template <class Rule, class Make>
void run_rule(benchmark::State& state, const KernelBuild* build, Sensitivities kept, Make make) {
  static std::map<std::pair<const KernelBuild*, int>, std::unique_ptr<RuleBench<Rule>>> benches;
  const int hiddens = static_cast<int>(state.range(0));
  std::unique_ptr<RuleBench<Rule>>& bench = benches[{build, hiddens}];
  const KernelBuild& kernels = build != nullptr ? *build : loaded_kernels();
  if (!bench) {
    bench.reset(new RuleBench<Rule>(hiddens, kept));
    bench->rule.reset(make(*bench->net));
    bench->Warm(kernels);
  }
  for (auto _ : state) benchmark::DoNotOptimize(bench->Step(kernels));
  set_items_processed(state, state.iterations());
}

void rtrl_step(benchmark::State& state, const KernelBuild* build) {
  run_rule<RtrlRule>(state, build, Sensitivities::kFull,
                     [](C_RNN& net) { return new RtrlRule(net, 1.0); });
}
void bptt_step(benchmark::State& state, const KernelBuild* build) {
  run_rule<BpttRule>(state, build, Sensitivities::kNone,
                     [](C_RNN& net) { return new BpttRule(net, 1.0); });
}
void snap1_step(benchmark::State& state, const KernelBuild* build) {
  run_rule<Snap1Rule>(state, build, Sensitivities::kNone,
                      [](C_RNN& net) { return new Snap1Rule(net, 1.0); });
}
void uoro_step(benchmark::State& state, const KernelBuild* build) {
  run_rule<UoroRule>(state, build, Sensitivities::kNone,
                     [](C_RNN& net) { return new UoroRule(net, 1.0, uoro_sign_seed(1)); });
}

void BM_RuleStep_rtrl(benchmark::State& state) { rtrl_step(state, nullptr); }
void BM_RuleStep_bptt(benchmark::State& state) { bptt_step(state, nullptr); }
void BM_RuleStep_snap1(benchmark::State& state) { snap1_step(state, nullptr); }
void BM_RuleStep_uoro(benchmark::State& state) { uoro_step(state, nullptr); }

BENCHMARK(BM_RuleStep_rtrl)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleStep_bptt)->Arg(16)->Arg(48)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleStep_snap1)->Arg(16)->Arg(48)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleStep_uoro)->Arg(16)->Arg(48)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);

int register_rule_builds() {
  const struct {
    const char* rule;
    void (*step)(benchmark::State&, const KernelBuild*);
  } rules[] = {{"bptt", bptt_step}, {"snap1", snap1_step}, {"uoro", uoro_step}};
  int count = 0;
  const KernelBuild* builds = kernel_builds(count);
  for (int b = 0; b < count; ++b) {
    if (!builds[b].runs_here()) continue;
    for (const auto& r : rules) {
      const std::string name = std::string("BM_RuleStep_") + r.rule + "/" + builds[b].name;
      benchmark::RegisterBenchmark(name.c_str(), r.step, &builds[b])
          ->Arg(16)
          ->Arg(48)
          ->Arg(128)
          ->Arg(512)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return 0;
}

const int registered = register_rule_builds();

}  // namespace
