#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Reads `size` bytes at `address` of this process; false when any of it is unreadable. Goes through
// process_vm_readv on the process itself, so a bad address gives an error instead of a fault.
// Safe in a signal handler.
bool ReadOwnMemory(std::uintptr_t address, void* buffer, std::size_t size);

}  // namespace platform
