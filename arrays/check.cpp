#include "arrays/check.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {
void (*fatal_cleanup)() = nullptr;
}

void (*set_fatal_cleanup(void (*cleanup)()))() {
  void (*previous)() = fatal_cleanup;
  fatal_cleanup = cleanup;
  return previous;
}

void run_fatal_cleanup() {
  void (*cleanup)() = fatal_cleanup;
  fatal_cleanup = nullptr;  // once, even if the cleanup itself fails
  if (cleanup != nullptr) cleanup();
}

void out_of_memory() {
  static const char message[] = "Virtual memory exceeded in `new'\n";
  run_fatal_cleanup();
  ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  (void)written;
  _exit(255);
}

// The report first, then the hook (the terminal put back), then the abort
// signal, whose handler adds its notice.
void check_failed(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", file, line, expression);
  std::fflush(stderr);
  run_fatal_cleanup();
  std::abort();
}
