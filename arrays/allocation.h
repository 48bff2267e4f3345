// Counted allocation and the two ways the system ends on a fault.
//
// Four functions take every block of the network's storage and add the size
// of each request, in bytes, to total_allocated before they take it. Nothing
// ever subtracts: the counter is the sum of all bytes ever requested (modulo
// 2^32). The additions are atomic, so that networks may be built on several
// threads at once.
//
// When the heap cannot serve a block, the program writes
// "Virtual memory exceeded in `new'\n" unbuffered to the error stream and
// ends with status 255. A failed index check writes
// "Assertion failed at <file> line <n>: <expression>\n" and raises SIGABRT.
// Before the process ends, the hook set by set_fatal_cleanup runs, so that the
// terminal layer can put the terminal back as it found it.
#pragma once

#include <cstddef>
#include <new>

extern int total_allocated;

void* operator_new(unsigned long bytes);
double* new_double(int count);
double** new_double_ptr(int count);
double*** new_double_ptr_ptr(int count);

// Runs once, from a failure path, just before the process ends. It must use
// only async-signal-safe calls.
void set_fatal_cleanup(void (*cleanup)());
void run_fatal_cleanup();

[[noreturn]] void out_of_memory();
[[noreturn]] void check_failed(const char* file, int line, const char* expression);

// An array block of count elements from the array form of new, which never
// hands back an empty block: on exhausted memory the program ends.
template <class T>
T* array_block(int count) {
  T* block = new (std::nothrow) T[count];
  if (block == nullptr) out_of_memory();
  return block;
}

// The index test of every container access; the report quotes the
// expression exactly as written at the call.
#define RTRL_CHECK(expression) \
  ((expression) ? (void)0 : check_failed(__FILE__, __LINE__, #expression))
