// How signals end, stop and continue the program with the terminal put back.
//
//   SIGINT SIGTERM SIGHUP SIGQUIT   terminal restored, then the signal's
//   SIGSEGV SIGBUS SIGFPE SIGILL    default action ends the process (status
//   SIGTRAP SIGSYS SIGXCPU SIGXFSZ  128 + signal number as the shell shows
//   SIGUSR1 SIGUSR2 SIGALRM         it): every signal whose default action
//   SIGVTALRM SIGPROF SIGIO SIGPWR  ends the process, so that none of them
//   SIGSTKFLT, the real-time        leaves the terminal without echo
//   signals
//   SIGPIPE                         the same, without writing to standard
//                                   output, whose reader has gone: a program
//                                   piped into "head" ends quietly
//   SIGABRT                         (a failed check, after its report)
//                                   terminal restored, then the notice
//                                   "Abnormal program termination: SIGABRT"
//                                   on the error stream, exit status 255
//   SIGTSTP                         (while a frame is held unwritten:
//                                   at its flush, see output.h)
//                                   cursor position saved, terminal
//                                   restored, the process stops; on SIGCONT
//                                   the console's modes return, the screen is
//                                   erased and the cursor put back; the
//                                   driver's next pass erases it once more
//                                   and draws everything, paused or not
//   SIGWINCH                        (when standard output is a terminal)
//                                   the window's size changed: the driver's
//                                   next pass erases the screen and draws
//                                   everything afresh, paused or not, or a
//                                   notice when the window is too small
//
// The handlers of the fatal signals run on a stack of their own, so that a
// stack overflow (SIGSEGV) still puts the terminal back. A second fatal
// signal while the first one's clean-up runs ends the process at once. Signals that the parent set to be ignored (a shell does so for
// SIGINT and SIGQUIT of background jobs) stay ignored. The handlers use only
// async-signal-safe calls.
#include "console/signals.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "console/output.h"
#include "console/terminal.h"
#include "process/ending_signals.h"

namespace {

volatile sig_atomic_t cleanup_started = 0;

// The stack the fatal handlers run on; a handler needs little of it.
alignas(16) char fatal_stack[64 * 1024];

void use_fatal_stack() {
  static bool done = false;
  if (done) return;
  done = true;
  stack_t stack{};
  stack.ss_sp = fatal_stack;
  stack.ss_size = sizeof fatal_stack;
  stack.ss_flags = 0;
  sigaltstack(&stack, nullptr);
}

void set_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

void set_handler_unless_ignored(int sig, void (*handler)(int), int flags) {
  struct sigaction current {};
  if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  set_handler(sig, handler, flags);
}

// The signal again, with its default action and not blocked.
void raise_default(int sig) {
  set_handler(sig, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void on_fatal_signal(int sig) {
  if (cleanup_started) _exit(128 + sig);
  cleanup_started = 1;
  terminal_restore(sig != SIGPIPE);
  raise_default(sig);
  _exit(128 + sig);  // should the default action not end the process
}

void on_abort(int sig) {
  static const char kNotice[] = "Abnormal program termination: SIGABRT\n";
  if (cleanup_started) _exit(128 + sig);
  cleanup_started = 1;
  terminal_restore(true);
  ssize_t written = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
  (void)written;
  _exit(255);
}

void on_stop(int sig) {
  // A frame half in the output buffer: the stop waits for its flush, at the
  // end of the pass, so that the terminal is left with a whole frame.
  if (console_defer_stop()) return;
  int saved_errno = errno;
  bool was_active = terminal_active();
  terminal_suspend();
  raise_default(sig);
  // The process stopped here and has been continued.
  set_handler(sig, on_stop, SA_RESTART);
  if (was_active) terminal_resume();
  errno = saved_errno;
}

void on_resize(int) { terminal_request_redraw(); }

}  // namespace

void install_signal_handlers() {
  use_fatal_stack();
  // SA_NODEFER: the same signal again during clean-up enters the handler,
  // which then ends the process at once. SA_ONSTACK: on the handlers' own
  // stack.
  const int fatal_flags = SA_NODEFER | SA_ONSTACK;
  // Every signal whose default action ends the process but SIGABRT, which
  // install_abort_handler gives a handler of its own.
  for_each_ending_signal([&](int sig) {
    if (sig != SIGABRT) set_handler_unless_ignored(sig, on_fatal_signal, fatal_flags);
  });
  set_handler_unless_ignored(SIGTSTP, on_stop, SA_RESTART);
  // SA_RESTART: output and reads go on; the paused wait wakes up to redraw.
  if (isatty(STDOUT_FILENO)) set_handler(SIGWINCH, on_resize, SA_RESTART);
}

void install_abort_handler() {
  use_fatal_stack();
  set_handler(SIGABRT, on_abort, SA_NODEFER | SA_ONSTACK);
}
