#include "train/files/exit_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

#include "arrays/check.h"
#include "process/exit_status.h"
#include "process/signal_exit.h"
#include "train/files/temp_slots.h"

namespace {

std::atomic<int> progress_fd{-1};
std::atomic<bool> wrote_in_place{false};
std::atomic<bool> saved_some{false};
std::atomic<int> saves_under_way{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
// The signal mask of a thread before its save began.
thread_local sigset_t mask_before_save;
std::atomic<long long> examples_trained{0};
static_assert(std::atomic<long long>::is_always_lock_free, "read by a signal handler");
// What a job that trains nothing is doing ("summarizing"); null for a training.
std::atomic<const char*> job_doing{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");

// The CSV file that a signal keeps (exit_cleanup_keep_on_signal): written
// between a save's begin and end, read by the handler once no save is
// under way.
struct KeptFile {
  std::atomic<int> slot{-1};
  char target[PATH_MAX];
  char ending[2048];
};
KeptFile kept_file;

// The fatal hook that was set before this one's, run after it.
void (*previous_fatal_cleanup)() = nullptr;

const char* signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGVTALRM: return "SIGVTALRM";
    case SIGPROF: return "SIGPROF";
    case SIGSYS: return "SIGSYS";
    default: return nullptr;
  }
}

// Appends text to the buffer at *at, cut at the buffer's end.
void append(char* buffer, size_t size, size_t* at, const char* text) {
  while (*text != '\0' && *at + 1 < size) buffer[(*at)++] = *text++;
  buffer[*at] = '\0';
}

void append_number(char* buffer, size_t size, size_t* at, long long value) {
  char digits[24];
  int n = 0;
  unsigned long long v = value < 0 ? 0ULL : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char text[24];
  for (int k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
  text[n] = '\0';
  append(buffer, size, at, text);
}

// The kept file goes in place before the others go: its slot's name is
// renamed, so that remove_temporaries finds nothing under it. Whether it
// did.
bool put_kept_file() {
  const char* name = temp_slot_live_name(kept_file.slot.load(std::memory_order_acquire));
  return name != nullptr && ::rename(name, kept_file.target) == 0;
}

void erase_progress_line() {
  const int fd = progress_fd.exchange(-1);
  if (fd >= 0) {
    ssize_t written = ::write(fd, "\r\x1b[K", 4);
    (void)written;
  }
}

// The fatal hook of arrays/check.h, for exhausted memory and a failed check:
// the files go before the program's notice and status 255.
void cleanup_before_fatal_notice() {
  remove_temporaries();
  erase_progress_line();
  if (previous_fatal_cleanup != nullptr) previous_fatal_cleanup();
}

void on_no_memory() { out_of_memory(); }

// What the handler does before it raises the signal again: only
// async-signal-safe calls.
void clean_up(int sig) {
  // A save under way on another thread (this one's signals would be blocked
  // in one) puts its files in place first, so that the files of a save go
  // or stay together.
  while (saves_under_way.load(std::memory_order_acquire) > 0) {
  }
  // A fatal end (SIGSEGV, a failed check) keeps nothing: what ran may be wrong.
  const bool keeps = sig != SIGABRT && sig != SIGSEGV && sig != SIGBUS && sig != SIGILL &&
                     sig != SIGFPE && put_kept_file();
  remove_temporaries();
  erase_progress_line();
  if (sig == SIGPIPE) return;
  char notice[2300];
  size_t at = 0;
  notice[0] = '\0';
  if (sig == SIGINT) {
    append(notice, sizeof notice, &at, "rtrl-train: interrupted");
  } else {
    append(notice, sizeof notice, &at, "rtrl-train: ended by ");
    if (const char* name = signal_name(sig)) {
      append(notice, sizeof notice, &at, name);
    } else {
      append(notice, sizeof notice, &at, "signal ");
      append_number(notice, sizeof notice, &at, sig);
    }
  }
  if (const char* doing = job_doing.load()) {
    append(notice, sizeof notice, &at, " while ");
    append(notice, sizeof notice, &at, doing);
  } else {
    const long long examples = examples_trained.load(std::memory_order_relaxed);
    append(notice, sizeof notice, &at, " after ");
    append_number(notice, sizeof notice, &at, examples);
    append(notice, sizeof notice, &at, examples == 1 ? " example" : " examples");
  }
  append(notice, sizeof notice, &at,
         keeps                   ? kept_file.ending
         : wrote_in_place.load() ? "; the output written in place is incomplete\n"
         : saved_some.load()     ? "; the files of the last save are kept\n"
                                 : "; no file written\n");
  ssize_t written = ::write(STDERR_FILENO, notice, at);
  (void)written;
}

// The clean-up of an ending signal: a failed check's SIGABRT ends with its
// report and status 255, as in rtrl-adder; any other signal then ends the
// process by itself (process/signal_exit.h).
void clean_up_before_end(int sig) {
  clean_up(sig);
  if (sig == SIGABRT) _exit(kExitFatal);
}

}  // namespace

void exit_cleanup_install() {
  catch_ending_signals(clean_up_before_end);
  previous_fatal_cleanup = set_fatal_cleanup(cleanup_before_fatal_notice);
  std::set_new_handler(on_no_memory);
}

void exit_cleanup_uninstall() {
  release_ending_signals();
  set_fatal_cleanup(previous_fatal_cleanup);
  previous_fatal_cleanup = nullptr;
}

void exit_cleanup_release(int slot) {
  // A kept file renamed or removed is kept no more; the slot may serve
  // another file.
  int kept = slot;
  kept_file.slot.compare_exchange_strong(kept, -1, std::memory_order_acq_rel);
  temp_slot_release(slot);
}

void exit_cleanup_note_in_place() { wrote_in_place = true; }

void exit_cleanup_note_saved() { saved_some = true; }

void exit_cleanup_save_begin() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &mask_before_save);
  saves_under_way.fetch_add(1, std::memory_order_acq_rel);
}

void exit_cleanup_save_end() {
  saves_under_way.fetch_sub(1, std::memory_order_acq_rel);
  pthread_sigmask(SIG_SETMASK, &mask_before_save, nullptr);
}

void exit_cleanup_keep_on_signal(int slot, const std::string& target, const std::string& ending) {
  if (target.size() >= sizeof kept_file.target) return;
  std::memcpy(kept_file.target, target.c_str(), target.size() + 1);
  const size_t n = std::min(ending.size(), sizeof kept_file.ending - 1);
  std::memcpy(kept_file.ending, ending.data(), n);
  kept_file.ending[n] = '\0';
  kept_file.slot.store(slot, std::memory_order_release);
}

void exit_cleanup_progress(int fd) { progress_fd = fd; }

void exit_cleanup_count(long long examples) {
  examples_trained.fetch_add(examples, std::memory_order_relaxed);
}

ExitCleanupJob::ExitCleanupJob(const char* doing) { job_doing = doing; }

ExitCleanupJob::~ExitCleanupJob() { job_doing = nullptr; }
