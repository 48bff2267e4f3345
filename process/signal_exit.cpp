#include "process/signal_exit.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "process/ending_signals.h"

namespace {

// What a caught signal had before, and its clean-up; written before the
// handler goes in.
struct Caught {
  bool caught = false;
  struct sigaction previous;
  SignalCleanup cleanup = nullptr;
};
Caught caught[NSIG];

// The first ending signal taken, 0 before.
std::atomic<int> first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");

void set_action(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// The handler that was there before, called as it expects to be.
void call_previous(int sig, siginfo_t* info, void* context) {
  const struct sigaction& before = caught[sig].previous;
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    if (before.sa_sigaction != nullptr) before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  }
}

void on_ending_signal(int sig, siginfo_t* info, void* context) {
  int none = 0;
  if (!first_signal.compare_exchange_strong(none, sig)) {
    // Another thread's clean-up is under way (this thread's mask holds every
    // ending signal off): it ends the process.
    for (;;) pause();
  }
  if (caught[sig].cleanup != nullptr) caught[sig].cleanup(sig);
  call_previous(sig, info, context);
  end_by_signal(sig);
}

}  // namespace

bool catch_ending_signal(int sig, SignalCleanup cleanup, int extra_flags) {
  if (sig <= 0 || sig >= NSIG) return false;
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) != 0) return false;
  const bool ours =
      (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_ending_signal;
  if (!ours && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_sigaction = on_ending_signal;
  action.sa_flags = SA_SIGINFO | extra_flags;
  // Every signal waits while the clean-up runs: the other ending signals,
  // the handler's own, so that it is not entered again, and a stop, whose
  // return would hand the terminal back to the console's modes between the
  // clean-up and the end.
  sigfillset(&action.sa_mask);
  if (!ours) caught[sig].previous = current;
  caught[sig].cleanup = cleanup;
  if (sigaction(sig, &action, nullptr) != 0) {
    if (!ours) caught[sig].caught = false;
    return false;
  }
  caught[sig].caught = true;
  return true;
}

void catch_ending_signals(SignalCleanup cleanup, int extra_flags, int except) {
  // The real-time signals that the C library keeps for itself refuse a
  // handler; they are left as they are.
  for_each_ending_signal([&](int sig) {
    if (sig != except) catch_ending_signal(sig, cleanup, extra_flags);
  });
}

void release_ending_signals() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (caught[sig].caught) {
      sigaction(sig, &caught[sig].previous, nullptr);
      caught[sig].caught = false;
      caught[sig].cleanup = nullptr;
    }
}

void raise_with_default_action(int sig) {
  set_action(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void end_by_signal(int sig) {
  raise_with_default_action(sig);
  _exit(128 + sig);
}
