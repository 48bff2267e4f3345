// The training step and its kernels on the program's network, C_RNN(2, 8,
// 16, 4): copies with 9 inputs, 16 hidden units and 5 outputs.
//
//   TrainingStep            one example through C_RNN::Evaluate (items = examples)
//   TrainingStepReference   the same with the straightforward loops of the tests
//   SensitivityUpdate       C_RNN::ComputeHistoryTensor alone
//   Adjustment              C_RNN::AdjustWeights alone
//   TrainingStepHidden/H    the training step with H hidden units; the cost
//                           grows with H^4, fitted by the complexity report
//
// Every training-step benchmark reports heap_allocs_per_step, which must be 0.
#include <benchmark/benchmark.h>

#include <memory>

#include "task/adder.h"
#include "bench/heap_counter.h"
#include "network/random_source.h"
#include "network/rnn.h"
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

// A network of the given size that has already trained on a few examples,
// so that its sensitivities are not zero.
std::unique_ptr<C_RNN> trained_network(int hiddens, const Examples& examples) {
  seed_random(1);
  std::unique_ptr<C_RNN> net(new C_RNN(kRing, kInputs, hiddens, kOutputs));
  for (int e = 0; e < 8; ++e) net->Evaluate(examples.input[e], examples.target[e]);
  return net;
}

template <double (*step)(C_RNN&, const CVector<double>&, const CVector<double>&)>
void run_training(benchmark::State& state, int hiddens) {
  Examples examples;
  const long building = heap_allocations();
  std::unique_ptr<C_RNN> net = trained_network(hiddens, examples);
  if (heap_allocations() == building) {
    // Building the network takes hundreds of blocks; seeing none means the
    // counter is not in this binary and a 0 below would prove nothing.
    state.SkipWithError("heap allocations are not counted");
    return;
  }
  int e = 0;
  const long before = heap_allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(step(*net, examples.input[e], examples.target[e]));
    e = (e + 1) % Examples::kCount;
  }
  const long allocations = heap_allocations() - before;
  state.SetItemsProcessed(state.iterations());
  state.counters["heap_allocs_per_step"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

double network_step(C_RNN& net, const CVector<double>& input, const CVector<double>& target) {
  return net.Evaluate(input, target);
}

void BM_TrainingStep(benchmark::State& state) { run_training<network_step>(state, kHidden); }
BENCHMARK(BM_TrainingStep);

void BM_TrainingStepReference(benchmark::State& state) {
  run_training<reference_evaluate>(state, kHidden);
}
BENCHMARK(BM_TrainingStepReference);

void BM_SensitivityUpdate(benchmark::State& state) {
  Examples examples;
  std::unique_ptr<C_RNN> net = trained_network(kHidden, examples);
  for (auto _ : state) {
    net->ComputeHistoryTensor();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SensitivityUpdate);

void BM_Adjustment(benchmark::State& state) {
  Examples examples;
  std::unique_ptr<C_RNN> net = trained_network(kHidden, examples);
  // Back to the copy of the last fifth step, as the training step calls it.
  // Each call adds the same step again; the time does not depend on values.
  net->index = (net->index + net->n.size - 1) % net->n.size;
  for (auto _ : state) {
    net->AdjustWeights();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Adjustment);

void BM_TrainingStepHidden(benchmark::State& state) {
  const int hiddens = static_cast<int>(state.range(0));
  run_training<network_step>(state, hiddens);
  state.SetComplexityN(hiddens);
}
BENCHMARK(BM_TrainingStepHidden)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(48)
    ->Complexity([](benchmark::IterationCount h) {
      const double x = static_cast<double>(h);
      return x * x * x * x;
    });

}  // namespace
