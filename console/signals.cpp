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
//                                   output unless it is a terminal (a pipe's
//                                   reader has gone): a program piped into
//                                   "head" ends quietly
//   (the terminal gone)             its input ends or its output fails with
//                                   EIO: what can be put back is, and the
//                                   process ends by SIGHUP (129), even when
//                                   SIGHUP is ignored (end_for_lost_terminal)
//   (the output failed)             any other failed write to standard
//                                   output (a full disk, a pipe whose reader
//                                   has gone while SIGPIPE is ignored): the
//                                   terminal put back, one line on standard
//                                   error, status 1 (end_for_failed_output)
//   SIGABRT                         (a failed check, after its report)
//                                   terminal restored, then the notice
//                                   "Abnormal program termination: SIGABRT"
//                                   on the error stream, exit status 255
//   SIGTSTP                         held off while the console is open
//                                   (default action, blocked) and carried
//                                   out at the end of a frame or in a paused
//                                   wait: cursor position saved, terminal
//                                   restored, the signal let in, so that the
//                                   kernel stops the process; on SIGCONT it
//                                   is held off again, the console's modes
//                                   return, the screen is erased and the
//                                   cursor put back; the driver's next pass
//                                   erases it once more and draws
//                                   everything, paused or not
//   SIGCONT                         (default action) the kernel drops a stop
//                                   still pending: a continue cancels the
//                                   stops before it, however close behind
//                                   them it comes, as no stop is ever sent
//                                   again by the process itself
//   SIGWINCH                        (when standard output is a terminal)
//                                   the window's size changed: the driver's
//                                   next pass erases the screen and draws
//                                   everything afresh, paused or not, or a
//                                   notice when the window is too small
//
// The handlers of the fatal signals run on a stack of their own, so that a
// stack overflow (SIGSEGV) still puts the terminal back. The ending signals
// follow the rule of process/signal_exit.h: one that the parent set to be
// ignored stays ignored; the first one puts the terminal back once, with
// every other signal held off (a storm of Ctrl-C and Ctrl-\ included), then
// the handler that was there before (a sanitizer's) has its say, or the
// process ends by that signal. The handlers use only async-signal-safe
// calls.
#include "console/signals.h"

#include <sys/types.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "console/output.h"
#include "console/terminal.h"
#include "process/exit_status.h"
#include "process/signal_exit.h"

namespace {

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

// The terminal back before the signal's end; after SIGPIPE without writing
// to standard output, whose reader has gone, unless standard output is a
// terminal (a SIGPIPE sent with kill, or from another pipe), whose cursor is
// shown again.
void restore_before_end(int sig) {
  terminal_restore(sig != SIGPIPE || terminal_output_is_terminal());
}

void restore_and_end_255(int) {
  static const char kNotice[] = "Abnormal program termination: SIGABRT\n";
  terminal_restore(true);
  ssize_t written = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
  (void)written;
  _exit(kExitFatal);
}

// SIGTSTP alone.
sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  return set;
}

// A signalfd of SIGTSTP, readable while a stop is pending; -1 where there is
// none (another system, or no descriptor left), and the waits look in steps.
int stop_fd = -1;

// SIGTSTP is held off (between hold_stops and release_stops): only then can
// a stop be pending.
volatile sig_atomic_t stops_held = 0;

void open_stop_watch() {
#ifdef __linux__
  const sigset_t set = stop_set();
  stop_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
#endif
}

void on_resize(int) { terminal_request_redraw(); }

}  // namespace

void end_for_lost_terminal() {
  // Every signal held off, as in the handler of an ending signal, so that
  // the clean-up runs once; the end is a hang-up's even where SIGHUP is
  // ignored.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  restore_before_end(SIGHUP);
  end_by_signal(SIGHUP);
}

void end_for_failed_output(int error_number) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  // The restore's sequence goes to a terminal only: a pipe or a file that
  // failed takes nothing more.
  terminal_restore(terminal_output_is_terminal());
  const std::string line = std::string("rtrl-adder: cannot write to standard output: ") +
                           std::strerror(error_number) + "\n";
  ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;
  // Not exit: the handlers at exit would write to standard output again.
  _exit(kExitOutputFailed);
}

void hold_stops() {
  const sigset_t set = stop_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  stops_held = 1;
}

void release_stops() {
  stops_held = 0;
  const sigset_t set = stop_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void take_pending_stop() {
  if (!stop_pending()) return;
  int saved_errno = errno;
  const bool was_active = terminal_active();
  terminal_suspend();
  // Let in, the pending stop stops the process before sigprocmask returns,
  // by the kernel's hand: a continue that came since the look has dropped
  // it already, and the process goes on at once. Held off again after the
  // continue, before the modes return.
  release_stops();
  hold_stops();
  if (was_active) terminal_resume();
  errno = saved_errno;
}

bool stop_pending() {
  sigset_t pending_set;
  sigemptyset(&pending_set);
  return sigpending(&pending_set) == 0 && sigismember(&pending_set, SIGTSTP) == 1;
}

int stop_watch_fd() { return stop_fd; }

int stop_look_ms(int wait_ms) {
  if (stop_fd >= 0 || !stops_held) return wait_ms;
  return wait_ms < 0 || wait_ms > kStopLookMs ? kStopLookMs : wait_ms;
}

void install_signal_handlers() {
  use_fatal_stack();
  // Every signal whose default action ends the process but SIGABRT, which
  // install_abort_handler gives a clean-up of its own; on the handlers' own
  // stack (SA_ONSTACK).
  catch_ending_signals(restore_before_end, SA_ONSTACK, SIGABRT);
  open_stop_watch();
  // SA_RESTART: output and reads go on; the paused wait wakes up to redraw.
  if (isatty(STDOUT_FILENO)) set_handler(SIGWINCH, on_resize, SA_RESTART);
}

void install_abort_handler() {
  use_fatal_stack();
  catch_ending_signal(SIGABRT, restore_and_end_255, SA_ONSTACK);
}
