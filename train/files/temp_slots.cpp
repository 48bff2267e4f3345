#include "train/files/temp_slots.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstring>

#include <atomic>
#include <cerrno>
#include <string>

#include "train/files/exit_cleanup.h"

namespace {

// A temporary file's name, written once before the file exists.
struct Slot {
  std::atomic<int> state{0};  // kFree, kTaken (being made), kLive, kDone
  char name[PATH_MAX];
};
enum { kFree = 0, kTaken = 1, kLive = 2, kDone = 3 };
// The slots come in blocks, a chain that grows by a block whenever every
// slot is taken (as many temporary files at once as the process has
// descriptors for), and never shrinks: a signal handler walks it without a
// lock while any thread may add to its end.
constexpr int kBlockSlots = 64;
struct SlotBlock {
  Slot slots[kBlockSlots];
  std::atomic<SlotBlock*> next{nullptr};
};
static_assert(std::atomic<SlotBlock*>::is_always_lock_free, "read by a signal handler");
SlotBlock first_block;

// The slot of a number that exit_cleanup_mkstemp gave, or null.
Slot* slot_numbered(int number) {
  if (number < 0) return nullptr;
  SlotBlock* block = &first_block;
  for (int k = number / kBlockSlots; k > 0 && block != nullptr; --k)
    block = block->next.load(std::memory_order_acquire);
  return block == nullptr ? nullptr : &block->slots[number % kBlockSlots];
}

// Takes a free slot (state kTaken), adding a block to the chain when every
// slot is taken; its number in *number.
Slot* take_slot(int* number) {
  SlotBlock* block = &first_block;
  for (int first = 0;; first += kBlockSlots) {
    for (int k = 0; k < kBlockSlots; ++k) {
      int state = block->slots[k].state.load();
      if ((state == kFree || state == kDone) &&
          block->slots[k].state.compare_exchange_strong(state, kTaken)) {
        *number = first + k;
        return &block->slots[k];
      }
    }
    SlotBlock* next = block->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      // The end of the chain: a block of its own for this thread, unless
      // another thread added one meanwhile (then that one is searched).
      SlotBlock* fresh = new SlotBlock;
      if (block->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel))
        next = fresh;
      else
        delete fresh;
    }
    block = next;
  }
}

}  // namespace

const char* temp_slot_live_name(int number) {
  Slot* slot = slot_numbered(number);
  if (slot == nullptr || slot->state.load(std::memory_order_acquire) != kLive) return nullptr;
  return slot->name;
}

void temp_slot_release(int number) {
  if (Slot* s = slot_numbered(number)) s->state.store(kDone, std::memory_order_release);
}

void remove_temporaries() {
  for (SlotBlock* block = &first_block; block != nullptr;
       block = block->next.load(std::memory_order_acquire))
    for (Slot& slot : block->slots) {
      // A file being made on another thread (its signals blocked meanwhile)
      // is waited for, a matter of one mkstemp, so that it goes too.
      int state;
      while ((state = slot.state.load(std::memory_order_acquire)) == kTaken) {
      }
      if (state == kLive) ::unlink(slot.name);
    }
}

int exit_cleanup_mkstemp(const std::string& name_template, std::string* name, int* slot) {
  if (name_template.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // No signal on this thread while the slot is written and the file made.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  int number = -1;
  Slot& s = *take_slot(&number);
  std::memcpy(s.name, name_template.c_str(), name_template.size() + 1);
  const int fd = ::mkstemp(s.name);
  const int saved_errno = errno;
  s.state.store(fd >= 0 ? kLive : kDone, std::memory_order_release);
  if (fd >= 0) {
    *name = s.name;
    *slot = number;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) errno = saved_errno;
  return fd;
}
