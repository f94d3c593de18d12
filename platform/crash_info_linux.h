#pragma once
#include <signal.h>
#include <ucontext.h>

#include "platform/crash_handler.h"

namespace platform {

// One fault as the signal handler received it.
struct CrashInfo {
  int signal = 0;
  siginfo_t* siginfo = nullptr;
  ucontext_t* context = nullptr;
};

// Gathers, outside any crash, the facts the minidump writer cannot safely ask for at crash time.
void PrepareMiniDumpWriter();

}  // namespace platform
