// A long run of the program's network: 1,000,000 training steps (or as many
// as the first argument says) on the driver's random examples, checking that
//   - no step takes memory from the heap: this binary links the heap
//     counter, which replaces the global operator new and counts every call,
//     and the count must not move while an example is made and trained on;
//   - total_allocated is what building the network requested, to the end;
//   - every error, and at the end every value of every copy in the ring,
//     is a finite number.
// It prints its speed, its last window sums and its peak resident memory.
// Status 0 when every check held, 1 otherwise.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "arrays/allocation.h"
#include "network/random_source.h"
#include "network/rnn.h"
#include "task/adder.h"
#include "testing/heap_counter.h"
#include "testing/layer_members.h"

namespace {

int failures = 0;

void fail(const char* what, long step) {
  if (failures < 10) std::printf("FAIL at step %ld: %s\n", step, what);
  ++failures;
}

// Values of one copy that are not finite numbers.
long non_finite(C_RNNLayer& c) {
  long bad = 0;
  for_each_member(
      [&](const char*, MemberKind, auto& member) {
        for_each_element(member, [&](double& x, int, int, int) { bad += !std::isfinite(x); });
      },
      c);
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
  if (heap_allocations() == 0) fail("operator new was not counted while the network was built", 0);

  WindowStats stats;
  long steps_with_heap_calls = 0;
  auto start = std::chrono::steady_clock::now();
  for (long step = 0; step < steps; ++step) {
    long calls_before = heap_allocations();
    make_example(input, target);
    double error = network->Evaluate(input, target);
    if (heap_allocations() != calls_before && steps_with_heap_calls++ == 0)
      fail("the step called operator new", step);
    if (!std::isfinite(error)) fail("the error is not finite", step);
    if (total_allocated != built) fail("total_allocated changed", step);
    stats.Add(error);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long bad = 0;
  for (int p = 0; p < network->n.size; ++p) bad += non_finite(*network->n[p]);
  if (bad != 0) fail("parameters or sensitivities are not finite at the end", steps);
  if (steps_with_heap_calls != 0)
    std::printf("%ld steps called operator new\n", steps_with_heap_calls);

  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld steps in %.1f s (%.0f examples/s); total_allocated %d throughout\n", steps,
              seconds, static_cast<double>(steps) / seconds, built);
  std::printf("window sums: smallest %.6f, last %.6f, largest %.6f\n", stats.smallest,
              stats.lasterr, stats.largest);
  std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
  std::printf("%s\n", failures == 0 ? "long run passed" : "long run FAILED");
  return failures == 0 ? 0 : 1;
}
