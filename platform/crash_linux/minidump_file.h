#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/crash_linux/minidump_format.h"

namespace platform {

// Positioned writes into a minidump file, addressed by offsets from its start; remembers whether
// any write failed. Safe in a signal handler; one instance per dump being written.
class MiniDumpFile {
 public:
  // Starts a new, empty dump in `fd`.
  void reset(int fd);

  bool ok() const { return m_ok; }

  // Room for `size` bytes at the end of the file, 8-byte aligned; returns its offset.
  std::uint32_t reserve(std::size_t size);
  void put(std::uint32_t rva, const void* data, std::size_t size);
  minidump::Location append(const void* data, std::size_t size);
  // A length-prefixed UTF-16 string; returns its offset.
  std::uint32_t appendString(const char* text);
  // Copies process memory [start, start + size) into the file; the range ends early at the first
  // unreadable page.
  minidump::MemoryDescriptor appendMemory(std::uint64_t start, std::uint64_t size);
  // Copies the whole content of a small file such as /proc/self/maps.
  minidump::Location appendFileContent(const char* path);

 private:
  int m_fd = -1;
  std::uint32_t m_end = 0;
  bool m_ok = true;
  char m_chunk[16384];
};

}  // namespace platform
