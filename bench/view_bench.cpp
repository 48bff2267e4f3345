// One frame of the program's screen into a memory buffer: the line end, the
// compact picture of the network, the status lines and the key line, as a
// running pass prints them, without the terminal.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/driver.h"
#include "bench/memory_manager.h"
#include "console/console.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "testing/console_capture.h"

namespace {

// The network after one example and a buffer for the frames, built in the
// first run and kept, so that the memory manager's run counts the frames
// alone (memory_manager.h): it must report 0 allocations per frame.
struct FrameBench {
  std::unique_ptr<C_RNN> network;
  WindowStats stats;
  std::string frame;
  FrameBench() {
    seed_random(1);
    network.reset(new C_RNN(kRing, kInputs, kHidden, kOutputs));
    CVector<double> input(kInputs), target(kOutputs);
    make_example(input, target);
    network->Evaluate(input, target);
    frame.reserve(1 << 16);
  }
};

void BM_CompactFrame(benchmark::State& state) {
  static FrameBench bench;
  ConsoleCapture capture;
  capture.text.swap(bench.frame);  // the kept buffer, into the capture
  std::size_t bytes = 0;
  for (auto _ : state) {
    capture.text.clear();
    draw_frame(*bench.network, bench.stats, 156);
    bytes += capture.text.size();
    benchmark::DoNotOptimize(capture.text.data());
  }
  bench.frame.swap(capture.text);
  set_items_processed(state, state.iterations());
  set_bytes_processed(state, static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_CompactFrame);

}  // namespace
