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
#include <type_traits>

#include "arrays/check.h"

extern int total_allocated;

void* operator_new(unsigned long bytes);
double* new_double(int count);
double** new_double_ptr(int count);
double*** new_double_ptr_ptr(int count);

// Every array block starts on a cache line, so that the kernels' vector
// loads and stores of a row never straddle two lines.
constexpr std::align_val_t kBlockAlignment{64};

// An array block of count elements, uninitialised as the array form of new
// leaves them, on a cache line; it never hands back an empty block: on
// exhausted memory (or a negative count) the program ends. The elements are
// numbers and pointers, which need no construction; release_block gives the
// block back.
template <class T>
T* array_block(int count) {
  static_assert(std::is_trivial<T>::value, "array blocks hold numbers and pointers");
  if (count < 0) out_of_memory();
  void* block =
      ::operator new[](sizeof(T) * static_cast<std::size_t>(count), kBlockAlignment, std::nothrow);
  if (block == nullptr) out_of_memory();
  return static_cast<T*>(block);
}

// Gives back a block from array_block (or nothing, for a null pointer).
template <class T>
void release_block(T* block) {
  if (block != nullptr) ::operator delete[](static_cast<void*>(block), kBlockAlignment);
}
