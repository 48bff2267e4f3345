// How signals end, stop and continue the program; the table of signals and
// what each does is at the top of signals.cpp.
#pragma once

// Handlers for the fatal signals, SIGTSTP and SIGPIPE.
void install_signal_handlers();

// Carries out a stop (SIGTSTP) that its handler left pending and held off
// until a frame's flush: the terminal put back, the process stopped, and on
// the continue the console's modes back. A continue that came meanwhile has
// dropped it, and nothing happens. Either way SIGTSTP is let in again.
// Async-signal-safe.
void take_pending_stop();

// A continue (SIGCONT) cancels the stops that came before it and are not yet
// carried out; console_flush calls this after each frame, so that a continue
// before that frame cancels nothing later. Async-signal-safe.
void forget_continues();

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
