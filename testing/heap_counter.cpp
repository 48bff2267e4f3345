/*
 * Replaces the global allocation operators with malloc-based ones that count calls. Each operator
 * new hands its return address to count(), which skips callers inside the left-out range, and then
 * gets its block from one of four helpers: plain or aligned, throwing or returning null. Every
 * operator delete ends in free, which accepts blocks from both malloc and posix_memalign.
 */
#include "testing/heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// These atomics are initialized at compile time, so allocations made by other static constructors
// before main are counted correctly.
std::atomic<long> allocations{0};
// Both bounds start at 0, an empty range, so at first no caller is left out.
std::atomic<std::uintptr_t> left_out_begin{0};
std::atomic<std::uintptr_t> left_out_end{0};

// Counts one call, made from the code at caller.
void count(const void* caller) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(caller);
  // The range is half open: with bounds 0x1000 and 0x2000, a caller at 0x1000 is left out and one
  // at 0x2000 is counted.
  if (at >= left_out_begin.load(std::memory_order_relaxed) &&
      at < left_out_end.load(std::memory_order_relaxed))
    return;
  // Relaxed order is enough because the total publishes no other data; the addition is still
  // atomic, so no call is lost between threads.
  allocations.fetch_add(1, std::memory_order_relaxed);
}

void* take(std::size_t bytes) {
  // malloc(0) may return null, which would look like a failure here, so an empty request takes one
  // byte.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* try_take(std::size_t bytes) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }

// The aligned forms, for blocks that start on a cache line.
void* try_take_aligned(std::size_t bytes, std::align_val_t alignment) noexcept {
  void* block = nullptr;
  std::size_t align = static_cast<std::size_t>(alignment);
  // posix_memalign accepts only powers of two that are multiples of the pointer size. With 8-byte
  // pointers, an alignment of 4 is raised to 8.
  if (align < sizeof(void*)) align = sizeof(void*);
  if (posix_memalign(&block, align, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return block;
}

void* take_aligned(std::size_t bytes, std::align_val_t alignment) {
  void* block = try_take_aligned(bytes, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

long heap_allocations() { return allocations.load(std::memory_order_relaxed); }

void heap_counter_leave_out_callers(std::uintptr_t begin, std::uintptr_t end) {
  left_out_begin.store(begin, std::memory_order_relaxed);
  left_out_end.store(end, std::memory_order_relaxed);
}

// Each form reads its own return address: the code that called operator new.
void* operator new(std::size_t bytes) {
  // The address must be read in the operator itself; inside a shared helper it could point back
  // into this operator, and the range test would miss the real caller. Counting precedes the
  // allocation, so failed requests count too.
  count(__builtin_return_address(0));
  return take(bytes);
}
void* operator new[](std::size_t bytes) {
  count(__builtin_return_address(0));
  return take(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  count(__builtin_return_address(0));
  // The nothrow forms need the helper that returns null: an exception leaving a noexcept function
  // would end the program.
  return try_take(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  count(__builtin_return_address(0));
  return try_take(bytes);
}
// free ignores null, as delete must. The sized forms need no size, since malloc keeps track of its
// blocks.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

void* operator new(std::size_t bytes, std::align_val_t alignment) {
  count(__builtin_return_address(0));
  return take_aligned(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  count(__builtin_return_address(0));
  return take_aligned(bytes, alignment);
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  count(__builtin_return_address(0));
  return try_take_aligned(bytes, alignment);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  count(__builtin_return_address(0));
  return try_take_aligned(bytes, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
