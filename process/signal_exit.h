// How the process ends on a signal whose default action ends it
// (ending_signals.h), one rule for both programs:
//
//   a signal that is ignored when it is caught stays ignored (a shell
//   ignores SIGINT and SIGQUIT for its background jobs); otherwise the
//   first ending signal runs the clean-up once, with every other signal
//   (ending, stop, resize) held off meanwhile, then hands the signal to the
//   handler that was there before (a sanitizer's, a profiler's), which has
//   its say, or, when there was none or it returns, takes the default
//   action: the process ends by that first signal, as the shell shows
//   (128 + n).
//
// The clean-up may end the process itself (a failed check's SIGABRT ends
// with status 255 after its notice). An ending signal that another thread
// takes during the clean-up waits there for the end; the clean-up is never
// entered twice. The clean-up, like the handler, may use only
// async-signal-safe calls.
#pragma once

// Runs once, in the handler of the first ending signal, before the end.
using SignalCleanup = void (*)(int sig);

// Catches sig by the rule above; extra_flags join the handler's flags
// (SA_ONSTACK: on the stack set by sigaltstack). Catching a signal again
// changes its clean-up and keeps the handler found the first time. Returns
// false when the signal stays ignored or refuses a handler.
bool catch_ending_signal(int sig, SignalCleanup cleanup, int extra_flags = 0);

// The same for every ending signal but `except` (0: none).
void catch_ending_signals(SignalCleanup cleanup, int extra_flags = 0, int except = 0);

// Puts back the actions that were there before the signals were caught.
void release_ending_signals();

// Raises sig with its default action and unblocked on this thread. Returns
// only when that action does not end the process (a stop that is
// continued); the caller's handler of sig is then gone.
void raise_with_default_action(int sig);

// The default action of sig; should it not end the process, _exit(128 + sig).
[[noreturn]] void end_by_signal(int sig);
