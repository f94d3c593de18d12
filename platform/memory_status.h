#pragma once
#include <cstdint>

namespace platform {

struct PhysicalMemory {
  std::uint64_t totalBytes = 0;
  std::uint64_t availableBytes = 0;
};

// Total and available physical memory. Returns false when the system does not tell.
bool QueryPhysicalMemory(PhysicalMemory* memory);

}  // namespace platform
