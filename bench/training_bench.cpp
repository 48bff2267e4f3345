// The training step and its kernels on the program's network, C_RNN(2, 8,
// 16, 4): copies with 9 inputs, 16 hidden units and 5 outputs.
//
//   TrainingStep            one example through C_RNN::Evaluate (items = examples)
//   TrainingStepReference   the same with the straightforward loops of the tests
//   SensitivityUpdate       C_RNN::ComputeHistoryTensor alone
//   Adjustment              C_RNN::AdjustWeights alone
//   ForwardPass             C_RNNLayer::Evaluate of the current copy alone
//   HandOver                C_RNNLayer::FillWeights of the next copy alone
//   TrainingStepHidden/H    the training step with 8, 32 and 48 hidden units
//                           (16 is TrainingStep); the cost grows with H^4,
//                           fitted by the complexity report
//   <the same>/<build>      TrainingStep, SensitivityUpdate and Adjustment
//                           with each build of the kernels that the processor
//                           runs, by name (the ones above run the loaded build)
//
// The memory manager (memory_manager.h) reports every benchmark's
// allocations per iteration; for each training step it must be 0.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "bench/memory_manager.h"
#include "network/kernel_builds.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/reference_rnn.h"

namespace {

// A fixed set of examples of the program's stream, made before timing.
struct Examples {
  static constexpr int kCount = 64;
  CVector<double> input[kCount];
  CVector<double> target[kCount];
  Examples() {
    seed_random(7);
    for (int e = 0; e < kCount; ++e) {
      input[e].Resize(kInputs);
      target[e].Resize(kOutputs);
      make_example(input[e], target[e]);
    }
  }
};

// What a benchmark works on: the examples and a network of the given size
// that has already trained on a few of them, so that its sensitivities are
// not zero. Each benchmark builds its own in its first run and keeps it for
// the later ones, so that the memory manager's run counts the loop alone.
struct Workbench {
  Examples examples;
  std::unique_ptr<C_RNN> net;
  int next = 0;  // the example that the next step trains on

  explicit Workbench(int hiddens) {
    seed_random(1);
    net.reset(new C_RNN(kRing, kInputs, hiddens, kOutputs));
    for (int e = 0; e < 8; ++e) net->Evaluate(examples.input[e], examples.target[e]);
  }
};

template <double (*step)(C_RNN&, const CVector<double>&, const CVector<double>&)>
void run_training(benchmark::State& state, Workbench& bench) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        step(*bench.net, bench.examples.input[bench.next], bench.examples.target[bench.next]));
    bench.next = (bench.next + 1) % Examples::kCount;
  }
  set_items_processed(state, state.iterations());
}

double network_step(C_RNN& net, const CVector<double>& input, const CVector<double>& target) {
  return net.Evaluate(input, target);
}

void BM_TrainingStep(benchmark::State& state) {
  static Workbench bench(kHidden);
  run_training<network_step>(state, bench);
}
BENCHMARK(BM_TrainingStep);

void BM_TrainingStepReference(benchmark::State& state) {
  static Workbench bench(kHidden);
  run_training<reference_evaluate>(state, bench);
}
BENCHMARK(BM_TrainingStepReference);

void BM_SensitivityUpdate(benchmark::State& state) {
  static Workbench bench(kHidden);
  for (auto _ : state) {
    bench.net->ComputeHistoryTensor();
    benchmark::ClobberMemory();
  }
  set_items_processed(state, state.iterations());
}
BENCHMARK(BM_SensitivityUpdate);

// Back to the copy of the last fifth step, as the training step calls it.
// Each call adds the same step again; the time does not depend on values.
struct AdjustmentBench : Workbench {
  AdjustmentBench() : Workbench(kHidden) {
    net->index = (net->index + net->n.size - 1) % net->n.size;
  }
};

void BM_Adjustment(benchmark::State& state) {
  static AdjustmentBench bench;
  for (auto _ : state) {
    bench.net->AdjustWeights();
    benchmark::ClobberMemory();
  }
  set_items_processed(state, state.iterations());
}
BENCHMARK(BM_Adjustment);

void BM_ForwardPass(benchmark::State& state) {
  static Workbench bench(kHidden);
  C_RNNLayer& current = *bench.net->n[bench.net->index];
  C_RNNLayer& next = *bench.net->n[(bench.net->index + 1) % bench.net->n.size];
  for (auto _ : state) {
    current.Evaluate(next.hidden);
    benchmark::ClobberMemory();
  }
  set_items_processed(state, state.iterations());
}
BENCHMARK(BM_ForwardPass);

void BM_HandOver(benchmark::State& state) {
  static Workbench bench(kHidden);
  C_RNNLayer& current = *bench.net->n[bench.net->index];
  C_RNNLayer& next = *bench.net->n[(bench.net->index + 1) % bench.net->n.size];
  for (auto _ : state) {
    next.FillWeights(&current);
    benchmark::ClobberMemory();
  }
  set_items_processed(state, state.iterations());
}
BENCHMARK(BM_HandOver);

void BM_TrainingStepHidden(benchmark::State& state) {
  static std::map<int, std::unique_ptr<Workbench>> benches;
  const int hiddens = static_cast<int>(state.range(0));
  std::unique_ptr<Workbench>& bench = benches[hiddens];
  if (!bench) bench.reset(new Workbench(hiddens));
  run_training<network_step>(state, *bench);
  state.SetComplexityN(hiddens);
}
BENCHMARK(BM_TrainingStepHidden)
    ->Arg(8)
    ->Arg(32)
    ->Arg(48)
    ->Complexity([](benchmark::IterationCount h) {
      const double x = static_cast<double>(h);
      return x * x * x * x;
    });

// Each build of the kernels by name: its own network, trained as the others.
void training_step_of(benchmark::State& state, const KernelBuild* build) {
  static std::map<const KernelBuild*, std::unique_ptr<Workbench>> benches;
  std::unique_ptr<Workbench>& bench = benches[build];
  if (!bench) bench.reset(new Workbench(kHidden));
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench->net->Evaluate(bench->examples.input[bench->next],
                                                  bench->examples.target[bench->next], *build));
    bench->next = (bench->next + 1) % Examples::kCount;
  }
  set_items_processed(state, state.iterations());
}

void sensitivity_update_of(benchmark::State& state, const KernelBuild* build) {
  static Workbench bench(kHidden);
  for (auto _ : state) {
    bench.net->ComputeHistoryTensor(*build);
    benchmark::ClobberMemory();
  }
  set_items_processed(state, state.iterations());
}

void adjustment_of(benchmark::State& state, const KernelBuild* build) {
  static AdjustmentBench bench;
  for (auto _ : state) {
    bench.net->AdjustWeights(*build);
    benchmark::ClobberMemory();
  }
  set_items_processed(state, state.iterations());
}

int register_builds() {
  int count = 0;
  const KernelBuild* builds = kernel_builds(count);
  for (int b = 0; b < count; ++b) {
    if (!builds[b].runs_here()) continue;
    const std::string name = builds[b].name;
    benchmark::RegisterBenchmark(("BM_TrainingStep/" + name).c_str(), training_step_of, &builds[b]);
    benchmark::RegisterBenchmark(("BM_SensitivityUpdate/" + name).c_str(), sensitivity_update_of,
                                 &builds[b]);
    benchmark::RegisterBenchmark(("BM_Adjustment/" + name).c_str(), adjustment_of, &builds[b]);
  }
  return 0;
}

const int registered = register_builds();

}  // namespace
