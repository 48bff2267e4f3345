/*
 * Measures a benchmark's allocations as the difference of two readings of the heap counter, taken
 * in Start and Stop. Prepare first finds the code range of the benchmark library and has the
 * counter leave out callers inside it. Between Start and Stop counting_ is true, which turns the
 * three set_ functions into no-ops.
 */
#include "bench/memory_manager.h"

#include <link.h>

#include <cstdint>
#include <new>

#include "testing/heap_counter.h"

namespace {

// The executable segment of a loaded object that holds one address.
struct CodeRange {
  std::uintptr_t address;
  std::uintptr_t begin = 0, end = 0;
  bool main_program = false;
};

// Callback of dl_iterate_phdr, called once per loaded object: returning 1 ends the walk, 0 moves
// on to the next object. Without a match range.end stays 0, which Prepare tests.
int find_segment(dl_phdr_info* info, std::size_t, void* data) {
  CodeRange& range = *static_cast<CodeRange*>(data);
  for (int s = 0; s < info->dlpi_phnum; ++s) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[s];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    const std::uintptr_t end = begin + segment.p_memsz;
    if (range.address >= begin && range.address < end) {
      range.begin = begin;
      range.end = end;
      // The main program is listed with an empty name. A match there means the library is linked
      // into it, and leaving out that range would also drop the benchmarks' own allocations.
      range.main_program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
      return 1;
    }
  }
  return 0;
}

}  // namespace

bool HeapMemoryManager::Prepare() {
  CodeRange library;
  library.address = reinterpret_cast<std::uintptr_t>(&benchmark::RegisterMemoryManager);
  dl_iterate_phdr(find_segment, &library);
  if (library.end == 0 || library.main_program) return false;
  heap_counter_leave_out_callers(library.begin, library.end);
  // One allocation by this program's own code must still be counted.
  const long before = heap_allocations();
  // The volatile pointer keeps the compiler from dropping the otherwise unused allocation, which
  // would make the test below fail.
  void* volatile block = ::operator new(1);
  ::operator delete(block);
  return heap_allocations() == before + 1;
}

bool HeapMemoryManager::counting_ = false;

void HeapMemoryManager::Start() {
  counting_ = true;
  started_ = heap_allocations();
}

void HeapMemoryManager::Stop(Result& result) {
  result.num_allocs = heap_allocations() - started_;
  counting_ = false;
}

void set_items_processed(benchmark::State& state, std::int64_t items) {
  if (!HeapMemoryManager::counting_) state.SetItemsProcessed(items);
}

void set_bytes_processed(benchmark::State& state, std::int64_t bytes) {
  if (!HeapMemoryManager::counting_) state.SetBytesProcessed(bytes);
}

void set_counter(benchmark::State& state, const char* name, double value) {
  if (!HeapMemoryManager::counting_) state.counters[name] = value;
}
