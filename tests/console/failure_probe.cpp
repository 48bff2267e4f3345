// A program that fails on purpose with the console open, for the end-to-end
// test of the failure paths in a real terminal (tests/e2e/failures.sh):
//   failure_probe index    reads a CVector past its end: a failed index check
//   failure_probe memory   asks for more memory than the process may have
// It draws a line, waits for one key (so that the test can see the console's
// modes in force), then fails. Ending normally is itself a failure: status 3.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "arrays/allocation.h"
#include "arrays/checked_array.h"
#include "console/console.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTRL_PROBE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RTRL_PROBE_ASAN 1
#endif

namespace {

constexpr unsigned long kMemoryLimit = 256ul << 20;

}  // namespace

#ifdef RTRL_PROBE_ASAN
// AddressSanitizer reserves its shadow memory before main, so an address
// space limit set later refuses it every mapping; a largest allocation of the
// same size, with failed requests coming back empty, takes the limit's place.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
#endif

int main(int argc, char** argv) {
  const char* mode = argc == 2 ? argv[1] : "";
  bool index = std::strcmp(mode, "index") == 0;
  bool memory = std::strcmp(mode, "memory") == 0;
  if (!index && !memory) {
    std::fprintf(stderr, "usage: failure_probe index|memory\n");
    return 2;
  }
  console_open();
  clrscr();
  cprintf("failure probe (%s): press a key\n", mode);
  getch();
  if (index) {
    CVector<double> v(4);
    int past_end = v.size + argc - 2;  // 4, not known to the compiler
    cprintf("%f\n", v[past_end]);
  } else {
#ifndef RTRL_PROBE_ASAN
    rlimit limit{kMemoryLimit, kMemoryLimit};
    setrlimit(RLIMIT_AS, &limit);
#endif
    double* block = new_double(static_cast<int>(4 * kMemoryLimit / sizeof(double)));
    block[0] = 1.0;
    cprintf("got %f\n", block[0]);
  }
  return 3;
}
