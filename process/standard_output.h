// A text that a program prints on standard output and then ends, its help
// or its version, with a failed write reported rather than taken for done.
#pragma once

#include <string>

// Writes text on standard output and flushes it: kExitOk, or, when the
// write fails (a full disk, a closed descriptor, a pipe whose reader has gone
// while SIGPIPE is ignored), one line "<program>: cannot write to standard
// output: <why>" on standard error and kExitFile (status 1).
int print_and_report(const char* program, const std::string& text);
