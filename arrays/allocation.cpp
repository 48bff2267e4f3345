#include "arrays/allocation.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int total_allocated = 0;

namespace {
// Adds to the counter as one atomic step, wrapping past INT_MAX: the
// trainings of a sweep build their networks on several threads at once.
void count_bytes(long long bytes) {
  __atomic_fetch_add(&total_allocated, static_cast<int>(bytes), __ATOMIC_RELAXED);
}

void (*fatal_cleanup)() = nullptr;
}

void set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }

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

void check_failed(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "Assertion failed at %s line %d: %s\n", file, line, expression);
  std::fflush(stderr);
  std::abort();
}

// The plain heap allocation may come back empty; the network's constructors
// would then build into nothing, so an empty block ends the program exactly
// as an array block does.
void* operator_new(unsigned long bytes) {
  count_bytes(static_cast<long long>(bytes));
  void* block = ::operator new(bytes, std::nothrow);
  if (block == nullptr) out_of_memory();
  return block;
}

double* new_double(int count) {
  count_bytes(count * static_cast<long long>(sizeof(double)));
  return array_block<double>(count);
}

double** new_double_ptr(int count) {
  count_bytes(count * static_cast<long long>(sizeof(double*)));
  return array_block<double*>(count);
}

double*** new_double_ptr_ptr(int count) {
  count_bytes(count * static_cast<long long>(sizeof(double**)));
  return array_block<double**>(count);
}
