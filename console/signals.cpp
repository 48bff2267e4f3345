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

void set_stop_handler(int sig) {
  struct sigaction action {};
  action.sa_sigaction = on_stop;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// A continue came since the last frame was written, or since the last stop
// was carried out (set by on_continue, cleared by forget_continues and
// take_pending_stop).
volatile sig_atomic_t continued = 0;

// A stop signal sent to the process itself, held off, is taken out again.
void drop_pending_stop(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  const timespec now{0, 0};
  sigset_t pending_set;
  sigemptyset(&pending_set);
  if (sigpending(&pending_set) == 0 && sigismember(&pending_set, sig) == 1) {
    sigtimedwait(&set, nullptr, &now);
  }
}

// The handler takes the stop signal and so ends it; to stop, the process
// must send one again. It does so at once, to itself, while the signal is
// held off: the new one stays pending until the process takes it, and a
// continue that comes from then on drops it, as the kernel drops every
// pending stop signal on a continue. A continue that came before (its
// handler ran, and it is not held off, so it runs at once) cancels the stop
// here. A stop signal sent while a continue is pending drops the continue
// instead: the continue's handler runs at once to leave none pending.
void on_stop(int sig, siginfo_t*, void* context) {
  int saved_errno = errno;
  const pid_t self = getpid();
  if (continued) {
    continued = 0;
    errno = saved_errno;
    return;
  }
  kill(self, sig);
  if (continued) {
    continued = 0;
    drop_pending_stop(sig);
    errno = saved_errno;
    return;
  }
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

// The continue's handler notes it: a stop whose handler has not yet run
// its course is cancelled.
void on_continue(int) { continued = 1; }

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
  if (continued) drop_pending_stop(SIGTSTP);
  sigset_t pending_set;
  sigemptyset(&pending_set);
  if (sigpending(&pending_set) == 0 && sigismember(&pending_set, SIGTSTP) == 1) {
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
    continued = 0;  // the continue that ended this stop
    if (was_active) terminal_resume();
    errno = saved_errno;
  }
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

void forget_continues() { continued = 0; }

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
