#pragma once
#include <signal.h>

namespace platform {

// The C library's sigaction, past the guard below. Safe in a signal handler once the guard is on.
int SystemSigaction(int signal, const struct sigaction* action, struct sigaction* old);

// From now on, requests from anywhere in the process to reset SIGSEGV, SIGABRT, SIGBUS, SIGFPE or
// SIGILL to their default action leave the crash handler in place (see crash_signal_guard.cpp).
void GuardCrashSignals();

}  // namespace platform
