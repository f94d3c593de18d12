/*
 * Reads this process's memory through the kernel into a caller buffer.
 */
#include "platform/crash_linux/own_memory.h"

#include <sys/uio.h>
#include <unistd.h>

namespace platform {

bool ReadOwnMemory(std::uintptr_t address, void* buffer, std::size_t size) {
  struct iovec local = {buffer, size};
  struct iovec remote = {reinterpret_cast<void*>(address), size};
  // A partial read, stopping at an unreadable page, also counts as failure.
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

}  // namespace platform
