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
//   SIGTSTP                         (while a frame is held unwritten:
//                                   at its flush, see output.h)
//                                   cursor position saved, terminal
//                                   restored, the process stops; on SIGCONT
//                                   the console's modes return, the screen is
//                                   erased and the cursor put back; the
//                                   driver's next pass erases it once more
//                                   and draws everything, paused or not
//   SIGCONT                         a stop not yet carried out (held for
//                                   a frame's flush, or in its handler) is
//                                   dropped: a continue cancels the stops
//                                   before it, as the kernel's own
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
#include <ucontext.h>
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

void on_stop(int sig, siginfo_t*, void* context);

// The stop's handler runs with SIGCONT held off, so that a continue sent
// just after the stop (kill -TSTP, then kill -CONT) waits, pending, where
// the handler sees it.
void set_stop_handler(int sig) {
  struct sigaction action {};
  action.sa_sigaction = on_stop;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGCONT);
  sigaction(sig, &action, nullptr);
}

bool pending(int sig) {
  sigset_t set;
  sigemptyset(&set);
  return sigpending(&set) == 0 && sigismember(&set, sig) == 1;
}

// The handler takes the stop signal and so ends it; to stop, the process
// must send one again. It does so at once, to itself, while the signal is
// held off: the new one stays pending until the process takes it, and a
// continue that comes meanwhile drops it, as the kernel drops every pending
// stop signal on a continue. Sent later, it would drop that continue
// instead, and the process would stay stopped.
void on_stop(int sig, siginfo_t*, void* context) {
  int saved_errno = errno;
  const pid_t self = getpid();
  // A continue since the stop came cancels it (held off, it is pending).
  if (pending(SIGCONT)) return;
  kill(self, sig);
  if (console_defer_stop()) {
    // A frame half in the output buffer: the stop waits, held off in the
    // code this handler interrupted, for the frame's flush at the end of the
    // pass, so that the terminal is left with a whole frame.
    sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, sig);
    errno = saved_errno;
    return;
  }
  take_pending_stop();
  errno = saved_errno;
}

// A continue has a handler, even one that does nothing, so that the kernel
// keeps it pending while the stop's handler holds it off; without one it
// would be dropped at once, unseen.
void on_continue(int) {}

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

void take_pending_stop() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // Dropped by a continue meanwhile: nothing to do but let stops in again.
  if (pending(SIGTSTP)) {
    int saved_errno = errno;
    bool was_active = terminal_active();
    terminal_suspend();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    // Let in, the pending stop stops the process here, unless a continue has
    // dropped it since the look.
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    set_stop_handler(SIGTSTP);
    if (was_active) terminal_resume();
    errno = saved_errno;
  }
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

void install_signal_handlers() {
  use_fatal_stack();
  // Every signal whose default action ends the process but SIGABRT, which
  // install_abort_handler gives a clean-up of its own; on the handlers' own
  // stack (SA_ONSTACK).
  catch_ending_signals(restore_before_end, SA_ONSTACK, SIGABRT);
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
    set_stop_handler(SIGTSTP);
  }
  set_handler(SIGCONT, on_continue, SA_RESTART);
  // SA_RESTART: output and reads go on; the paused wait wakes up to redraw.
  if (isatty(STDOUT_FILENO)) set_handler(SIGWINCH, on_resize, SA_RESTART);
}

void install_abort_handler() {
  use_fatal_stack();
  catch_ending_signal(SIGABRT, restore_and_end_255, SA_ONSTACK);
}
