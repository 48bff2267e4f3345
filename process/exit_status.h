// The exit statuses of both programs, as their help texts and the README
// list them. A signal whose default action ends the process ends it by the
// signal itself (the shell shows 128 + n; process/signal_exit.h).
#pragma once

constexpr int kExitOk = 0;
// rtrl-train: a file could not be read or written.
constexpr int kExitFile = 1;
// rtrl-adder: standard output is a terminal that cannot move the cursor.
constexpr int kExitDumbTerminal = 1;
// rtrl-adder: standard output cannot be written (a full disk, a pipe whose
// reader has gone while SIGPIPE is ignored).
constexpr int kExitOutputFailed = 1;
// Either program: a bad argument, option or value.
constexpr int kExitUsage = 2;
// Either program: a failed index check or exhausted memory (arrays/check.h,
// which sits below this room, ends with the same number).
constexpr int kExitFatal = 255;
