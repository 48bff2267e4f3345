// One frame of the program's screen into a memory buffer: the line end, the
// compact picture of the network, the status lines and the key line, as a
// running pass prints them, without the terminal.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/console/console.h"
#include "app/driver.h"
#include "bench/heap_counter.h"
#include "network/random_source.h"
#include "network/rnn.h"

namespace {

void BM_CompactFrame(benchmark::State& state) {
  seed_random(1);
  std::unique_ptr<C_RNN> network(new C_RNN(kRing, kInputs, kHidden, kOutputs));
  CVector<double> input(kInputs), target(kOutputs);
  make_example(input, target);
  network->Evaluate(input, target);
  WindowStats stats;
  std::string frame;
  frame.reserve(1 << 16);
  console_capture(&frame);
  std::size_t bytes = 0;
  long allocations = 0;
  for (auto _ : state) {
    frame.clear();
    long before = heap_allocations();
    draw_frame(*network, stats, 156);
    allocations += heap_allocations() - before;
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  console_capture(nullptr);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<long>(bytes));
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CompactFrame);

}  // namespace
