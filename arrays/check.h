// The index check and the two ways the system ends on a fault, with the one
// hook that both take before the process ends.
//
//   RTRL_CHECK(e)    the index test of every container access: when e is
//                    false, check_failed reports it
//   check_failed     writes "Assertion failed at <file> line <n>: <expression>\n"
//                    to the error stream, runs the fatal hook, raises SIGABRT
//   out_of_memory    runs the fatal hook, writes "Virtual memory exceeded in
//                    `new'\n" unbuffered to the error stream, ends with 255
//
// The fatal hook is set by set_fatal_cleanup (the terminal layer sets one that
// puts the terminal back as it found it); it runs at most once. The setter
// hands back the hook it replaces, so that a second one can call the first.
#pragma once

// Runs once, from a failure path, just before the process ends. It must use
// only async-signal-safe calls.
// Returns the hook that was set before (nullptr: none).
void (*set_fatal_cleanup(void (*cleanup)()))();
void run_fatal_cleanup();

[[noreturn]] void out_of_memory();
[[noreturn]] void check_failed(const char* file, int line, const char* expression);

// The index test of every container access; the report quotes the
// expression exactly as written at the call.
#define RTRL_CHECK(expression) \
  ((expression) ? (void)0 : check_failed(__FILE__, __LINE__, #expression))
