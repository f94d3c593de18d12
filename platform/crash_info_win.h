#pragma once
#include <windows.h>

namespace platform {

// One unhandled structured exception, as the system passed it to the top-level filter.
struct CrashInfo {
  EXCEPTION_POINTERS* exception = nullptr;
};

}  // namespace platform
