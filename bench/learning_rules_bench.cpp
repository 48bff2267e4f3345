// One training step of each learning rule of the registry
// (network/learning_rules.h) at 16, 48 and 128 hidden units (and all but
// rtrl at 512), through the
// example's sequence (network/example_sequence.h), on the program's ring of
// two copies:
//
//   RuleStep_<rule>/H          each rule with the loaded build: rtrl (the
//                              program's, full sensitivities; cost H^4),
//                              bptt, snap1, uoro (cost H^2)
//   RuleStep_<rule>/<build>/H  each rule but rtrl with each build of the
//                              kernels that the processor runs, by name
//                              (rtrl's step at rate 1 is
//                              TrainingStep/<build>)
//   BpttWindow/K/H             bptt through the last K examples (1: the
//                              example's own steps, RuleStep_bptt/H), with
//                              the loaded build, at 16 and 128 hidden units
//
// items = examples. Each network has trained on a few examples before the
// timing; the memory manager's report must show 0 allocations per step.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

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

// One rule of the registry on its own network, stepped through the examples.
struct RuleBench {
  RuleExamples examples;
  RandomSource source{1};
  std::unique_ptr<C_RNN> net;
  std::unique_ptr<ChosenRule> rule;
  int next = 0;

  RuleBench(LearningRule which, int hiddens, int truncation) {
    net.reset(new C_RNN(kRing, kInputs, hiddens, kOutputs, source, sensitivities_for(which)));
    rule.reset(new ChosenRule(which, *net, 1.0, uoro_sign_seed(1), truncation));
  }
  template <class Rule>
  double Step(Rule& r, const KernelBuild& kernels) {
    const double error =
        train_example(*net, r, examples.input[next], examples.target[next], kernels);
    next = (next + 1) % RuleExamples::kCount;
    return error;
  }
};

// The bench of one rule, size, truncation and build (nullptr: the loaded
// one), built in its first run and kept for the later ones, so that the
// memory manager's run counts the loop alone. The visit comes before the
// loop: each step is the rule's own build of the example's sequence. A
// window of bptt is filled before the timing, so that every step sends the
// error back through all of it.
void run_rule(benchmark::State& state, LearningRule which, const KernelBuild* build, int hiddens,
              int truncation) {
  static std::map<std::tuple<LearningRule, const KernelBuild*, int, int>,
                  std::unique_ptr<RuleBench>>
      benches;
  std::unique_ptr<RuleBench>& bench = benches[{which, build, hiddens, truncation}];
  const KernelBuild& kernels = build != nullptr ? *build : loaded_kernels();
  const bool first = !bench;
  if (first) bench.reset(new RuleBench(which, hiddens, truncation));
  bench->rule->Visit([&](auto& rule) {
    if (first)
      for (int e = 0; e < 1 + truncation; ++e) bench->Step(rule, kernels);
    for (auto _ : state) benchmark::DoNotOptimize(bench->Step(rule, kernels));
  });
  set_items_processed(state, state.iterations());
}

// 16, 48 and 128 hidden units, and 512 for every rule but the program's,
// whose sensitivities would take a gigabyte a copy there.
void register_rule(const std::string& name, LearningRule rule, const KernelBuild* build) {
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(name.c_str(), [rule, build](benchmark::State& state) {
        run_rule(state, rule, build, static_cast<int>(state.range(0)), 1);
      });
  b->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMicrosecond);
  if (rule != kDefaultLearningRule) b->Arg(512);
}

// Every rule of the registry with the loaded build, then every rule but the
// program's with each build that runs here.
int register_rules() {
  for (const LearningRuleInfo& info : kLearningRules)
    register_rule(std::string("BM_RuleStep_") + info.name, info.rule, nullptr);
  int count = 0;
  const KernelBuild* builds = kernel_builds(count);
  for (int b = 0; b < count; ++b) {
    if (!builds[b].runs_here()) continue;
    for (const LearningRuleInfo& info : kLearningRules)
      if (info.rule != kDefaultLearningRule)
        register_rule(std::string("BM_RuleStep_") + info.name + "/" + builds[b].name, info.rule,
                      &builds[b]);
  }
  return 0;
}

const int registered = register_rules();

// bptt through windows of 1 to 64 examples: the backward pass grows with K,
// the forward pass stays.
void register_windows() {
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark("BM_BpttWindow", [](benchmark::State& state) {
        run_rule(state, LearningRule::kBptt, nullptr, static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(0)));
      });
  b->ArgNames({"K", "H"})->Unit(benchmark::kMicrosecond);
  for (int hiddens : {16, 128})
    for (int truncation : {1, 4, 16, 64}) b->Args({truncation, hiddens});
}

const int windows_registered = (register_windows(), 0);

}  // namespace
