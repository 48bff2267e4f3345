// The signals whose default action ends the process, for the two programs'
// handlers that clean up before the end: every one a handler can catch (all
// but SIGKILL), SIGABRT and the real-time signals among them.
#pragma once

#include <csignal>

inline constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Calls f(sig) for each of them, the real-time signals last (those the C
// library keeps for itself refuse a handler, which f may ignore).
template <class F>
void for_each_ending_signal(F f) {
  for (int sig : kEndingSignals) f(sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
#endif
}
