#include "arrays/allocation.h"

int total_allocated = 0;

namespace {
// Adds to the counter as one atomic step, wrapping past INT_MAX: the
// trainings of a sweep build their networks on several threads at once.
void count_bytes(long long bytes) {
  __atomic_fetch_add(&total_allocated, static_cast<int>(bytes), __ATOMIC_RELAXED);
}
}  // namespace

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
