// rtrl_bench's main: Google Benchmark's own, with the heap memory manager
// registered, so that every benchmark reports its allocations.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/memory_manager.h"

int main(int argc, char** argv) {
  HeapMemoryManager memory;
  if (!memory.Prepare()) {
    std::fprintf(stderr, "rtrl_bench: the heap allocations cannot be counted\n");
    return 1;
  }
  benchmark::RegisterMemoryManager(&memory);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  benchmark::RegisterMemoryManager(nullptr);
  return 0;
}
