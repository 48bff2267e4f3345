// A long run of the program's network: 1,000,000 training steps (or as many
// as the first argument says) on the driver's random examples, checking that
//   - no step takes memory from the heap: this binary replaces the global
//     operator new and counts every call, and the count must not move while
//     an example is made and trained on;
//   - total_allocated is what building the network requested, to the end;
//   - every error, and at the end every parameter and sensitivity of every
//     copy in the ring, is a finite number.
// It prints its speed, its last window sums and its peak resident memory.
// Status 0 when every check held, 1 otherwise.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "task/adder.h"
#include "arrays/allocation.h"
#include "network/random_source.h"
#include "network/rnn.h"

namespace {
long heap_calls = 0;  // calls of any form of the global operator new

void* counted(std::size_t bytes) {
  ++heap_calls;
  return std::malloc(bytes == 0 ? 1 : bytes);
}
}  // namespace

void* operator new(std::size_t bytes) {
  void* block = counted(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](std::size_t bytes) {
  void* block = counted(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return counted(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return counted(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

int failures = 0;

void fail(const char* what, long step) {
  if (failures < 10) std::printf("FAIL at step %ld: %s\n", step, what);
  ++failures;
}

// Values of one copy that are not finite numbers.
long non_finite(C_RNNLayer& c) {
  long bad = 0;
  auto vector = [&](CVector<double>& v) {
    for (int i = 0; i < v.size; ++i) bad += !std::isfinite(v[i]);
  };
  auto matrix = [&](CMatrix& m) {
    for (int i = 0; i < m.size1; ++i)
      for (int j = 0; j < m.size2; ++j) bad += !std::isfinite(m[i][j]);
  };
  auto tensor = [&](CTensor3& t) {
    for (int i = 0; i < t.size1; ++i)
      for (int j = 0; j < t.size2; ++j)
        for (int k = 0; k < t.size3; ++k) bad += !std::isfinite(t[i][j][k]);
  };
  vector(c.hidden_bias);
  matrix(c.input_hidden);
  matrix(c.hidden_hidden);
  vector(c.output_bias);
  matrix(c.input_output);
  matrix(c.hidden_output);
  matrix(c.bias_history);
  tensor(c.input_history);
  tensor(c.hidden_history);
  vector(c.hidden);
  vector(c.output);
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  const long steps = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (steps <= 0) {
    std::fprintf(stderr, "usage: long_run [steps > 0]\n");
    return 2;
  }
  seed_random(20240601u);
  C_RNN* network = new C_RNN(kRing, kInputs, kHidden, kOutputs);
  CVector<double> input(kInputs);
  CVector<double> target(kOutputs);
  const int built = total_allocated;
  // The replacement is in effect: building the vectors' blocks went through it.
  if (heap_calls == 0) fail("operator new was not counted while the network was built", 0);

  WindowStats stats;
  long steps_with_heap_calls = 0;
  auto start = std::chrono::steady_clock::now();
  for (long step = 0; step < steps; ++step) {
    long calls_before = heap_calls;
    make_example(input, target);
    double error = network->Evaluate(input, target);
    if (heap_calls != calls_before && steps_with_heap_calls++ == 0) fail("the step called operator new", step);
    if (!std::isfinite(error)) fail("the error is not finite", step);
    if (total_allocated != built) fail("total_allocated changed", step);
    stats.Add(error);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long bad = 0;
  for (int p = 0; p < network->n.size; ++p) bad += non_finite(*network->n[p]);
  if (bad != 0) fail("parameters or sensitivities are not finite at the end", steps);
  if (steps_with_heap_calls != 0) std::printf("%ld steps called operator new\n", steps_with_heap_calls);

  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld steps in %.1f s (%.0f examples/s); total_allocated %d throughout\n", steps, seconds,
              static_cast<double>(steps) / seconds, built);
  std::printf("window sums: smallest %.6f, last %.6f, largest %.6f\n", stats.smallest, stats.lasterr,
              stats.largest);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  std::printf("%s\n", failures == 0 ? "long run passed" : "long run FAILED");
  return failures == 0 ? 0 : 1;
}
