/*
 * Replaces global operator new and delete with versions over malloc and free. Each request through
 * these forms adds one to a shared atomic that heap_allocations reads; deletes leave it alone, so
 * a caller compares two readings.
 */
#include "bench/heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};

void* take(std::size_t bytes) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would pass for exhausted memory here, so a request for zero
  // bytes asks for one.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
// Hands a failed malloc back as null, since a nothrow form must not throw; the failed request is
// still counted.
void* try_take(std::size_t bytes) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(bytes == 0 ? 1 : bytes);
}
}  // namespace

long heap_allocations() { return allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t bytes) { return take(bytes); }
void* operator new[](std::size_t bytes) { return take(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return try_take(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return try_take(bytes); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
