// Counts the heap allocations of the benchmark binary: the global operator
// new is replaced in heap_counter.cpp, every form of it adds one.
#pragma once

long heap_allocations();
