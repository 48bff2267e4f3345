// How signals end, stop and continue the program; the table of signals and
// what each does is at the top of signals.cpp.
#pragma once

// Handlers for the fatal signals and SIGPIPE; SIGTSTP keeps its default
// action (see hold_stops).
void install_signal_handlers();

// SIGTSTP held off (console_open calls it first, before the modes change):
// a stop (Ctrl-Z, kill -TSTP) then waits, pending, for the end of a frame
// (console_flush) or the look of a paused wait, where take_pending_stop
// carries it out. A continue (SIGCONT) that comes before it is carried out
// drops it, as the kernel drops every pending stop signal on a continue.
void hold_stops();

// SIGTSTP let in again (console_close, last): a stop pending now stops the
// process at once, the terminal already put back.
void release_stops();

// Carries out a stop that hold_stops left pending: the terminal put back,
// SIGTSTP let in, so that the kernel itself stops the process on it, then
// held off again and, on the continue, the console's modes back and the
// screen erased for a redraw. A continue that came since the look has
// dropped the stop, and then the process only returns to the screen. Without
// a stop pending, nothing happens.
void take_pending_stop();

// True while a stop (SIGTSTP) is pending, held off. Async-signal-safe.
bool stop_pending();

// A descriptor that is readable while a stop is pending (a signalfd of
// SIGTSTP on Linux), for the keyboard's waits to watch; never read. -1 where
// there is none: a wait then looks for a stop every kStopLookMs.
int stop_watch_fd();

// How long a wait may sleep before it looks for a stop: wait_ms (-1: for
// ever) where stop_watch_fd() watches or stops are not held off, otherwise
// at most kStopLookMs.
int stop_look_ms(int wait_ms);
constexpr int kStopLookMs = 20;

// Makes SIGABRT end the process with status 255 after the terminal is put
// back and a one-line notice naming the signal, as the failed index check
// expects. console_open() calls it; tests of failure paths call it directly.
void install_abort_handler();

// The terminal has gone away (its input ends, or writing to it fails with
// EIO): puts back what can be put back and ends the process as a hang-up
// does (status 129), whether or not SIGHUP is ignored, so that a program
// under nohup does not spin on a terminal that is no longer there.
[[noreturn]] void end_for_lost_terminal();

// Standard output cannot be written (error_number: why; a full disk, a pipe
// whose reader has gone while SIGPIPE is ignored): puts back what can be put
// back, writes "rtrl-adder: cannot write to standard output: <why>" on
// standard error, if that still works, and ends with status 1
// (kExitOutputFailed), as a program whose output fails does.
[[noreturn]] void end_for_failed_output(int error_number);
