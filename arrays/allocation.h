// Counted allocation.
//
// Four functions take every block of the network's storage and add the size
// of each request, in bytes, to total_allocated before they take it. Nothing
// ever subtracts: the counter is the sum of all bytes ever requested (modulo
// 2^32). The additions are atomic, so that networks may be built on several
// threads at once.
//
// When the heap cannot serve a block, the program ends through
// out_of_memory; the index check and both fatal routes are in arrays/check.h.
#pragma once

#include <cstddef>
#include <new>

#include "arrays/check.h"

extern int total_allocated;

void* operator_new(unsigned long bytes);
double* new_double(int count);
double** new_double_ptr(int count);
double*** new_double_ptr_ptr(int count);

// An array block of count elements from the array form of new, which never
// hands back an empty block: on exhausted memory the program ends.
template <class T>
T* array_block(int count) {
  T* block = new (std::nothrow) T[count];
  if (block == nullptr) out_of_memory();
  return block;
}
