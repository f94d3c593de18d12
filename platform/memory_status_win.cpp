/*
 * Fills PhysicalMemory from GlobalMemoryStatusEx, copying total and available physical bytes.
 */
#include "platform/memory_status.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(MEMORYSTATUSEX) == 64, "GlobalMemoryStatusEx expects the 64-byte structure");

bool QueryPhysicalMemory(PhysicalMemory* memory) {
  MEMORYSTATUSEX status = {};
  // Must be set before the call, which reads it to know the structure's size.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status))
    return false;
  memory->totalBytes = status.ullTotalPhys;
  memory->availableBytes = status.ullAvailPhys;
  return true;
}

}  // namespace platform
