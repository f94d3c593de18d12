#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr std::size_t kMaxBuildIdBytes = 64;

// The GNU build id of the ELF image loaded at `base` of this process, read from its note segments;
// returns the id's length, 0 when it has none. Safe in a signal handler; not reentrant.
std::size_t ReadLoadedBuildId(std::uintptr_t base, std::uint8_t (&id)[kMaxBuildIdBytes]);

}  // namespace platform
