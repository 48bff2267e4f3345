// The allocations of each benchmark, counted by the heap counter and
// reported by Google Benchmark's memory manager: after its timed runs, every
// benchmark runs once more for a few iterations between Start and Stop, and
// the report (--benchmark_format=json, or --benchmark_out) gives
// "allocs_per_iter" for it.
//
// What is counted is what the benchmark's own code allocates in that run:
// Google Benchmark's bookkeeping for the run (its thread manager, the
// arguments of the run's State) is left out by the address of the code that
// calls operator new. Each benchmark builds what it works on in its first
// run and keeps it, and sets its rate counters through the two functions
// below, so that the counted run holds the loop alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// state.SetItemsProcessed(items) and state.SetBytesProcessed(bytes), except
// in the memory manager's run: each counter takes memory (a map entry and its
// name), and that run's counters are not reported.
void set_items_processed(benchmark::State& state, std::int64_t items);
void set_bytes_processed(benchmark::State& state, std::int64_t bytes);
// state.counters[name] = value, on the same terms.
void set_counter(benchmark::State& state, const char* name, double value);

class HeapMemoryManager : public benchmark::MemoryManager {
 public:
  // Leaves out the callers inside Google Benchmark's shared library. False
  // when the count cannot be trusted: the library is not a shared object of
  // its own, or an allocation by this program's code is not counted.
  bool Prepare();

  void Start() override;
  void Stop(Result& result) override;
  void Stop(Result* result) override { Stop(*result); }

 private:
  long started_ = 0;
  static bool counting_;
  friend void set_items_processed(benchmark::State&, std::int64_t);
  friend void set_bytes_processed(benchmark::State&, std::int64_t);
  friend void set_counter(benchmark::State&, const char*, double);
};
