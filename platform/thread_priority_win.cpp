/*
 * Sets the calling thread to Win32's lowest priority within its class.
 */
#include "platform/thread_priority.h"

#include <windows.h>

namespace platform {

void LowerCurrentThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

}  // namespace platform
