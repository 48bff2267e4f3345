// Counts the calls of the global operator new in a binary that links the
// object library rtrl_heap_counter: its one object replaces every form of
// operator new and operator delete. A binary must hold one replacement only,
// so tests and benchmarks share this one and nothing else replaces them.
#pragma once

#include <cstdint>

// Calls of any form of the global operator new so far, from any thread,
// except those made from the code range set below.
long heap_allocations();

// Calls made from code in [begin, end) are left out of the count until the
// range is set again (an empty range leaves nothing out). The benchmarks
// leave out Google Benchmark's own bookkeeping this way.
void heap_counter_leave_out_callers(std::uintptr_t begin, std::uintptr_t end);
