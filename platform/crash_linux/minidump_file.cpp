/*
 * Writes a minidump through positioned writes. reserve hands out 8-byte-aligned offsets by
 * advancing an end counter, and put fills bytes at a given offset, so a region can be reserved
 * first and filled later. appendMemory and appendFileContent reserve zero bytes and then move the
 * end past whatever they copied, so nothing else may be reserved while they run. Any failed write
 * clears the ok flag, and only reset sets it again.
 */
#include "platform/crash_linux/minidump_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crash_linux/own_memory.h"

namespace platform {

void MiniDumpFile::reset(int fd) {
  m_fd = fd;
  m_end = 0;
  m_ok = true;
}

std::uint32_t MiniDumpFile::reserve(std::size_t size) {
  // Rounds the end up to a multiple of 8: an end of 13 gives offset 16.
  m_end = (m_end + 7) & ~7u;
  const std::uint32_t rva = m_end;
  m_end += static_cast<std::uint32_t>(size);
  return rva;
}

void MiniDumpFile::put(std::uint32_t rva, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = pwrite(m_fd, bytes, size, rva);
    if (written < 0 && errno == EINTR)
      continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin; later puts still run,
    // but the flag stays false.
    if (written <= 0) {
      m_ok = false;
      return;
    }
    bytes += written;
    rva += static_cast<std::uint32_t>(written);
    size -= static_cast<std::size_t>(written);
  }
}

minidump::Location MiniDumpFile::append(const void* data, std::size_t size) {
  const std::uint32_t rva = reserve(size);
  put(rva, data, size);
  return {static_cast<std::uint32_t>(size), rva};
}

// The text is ASCII or UTF-8, whose bytes above 0x7f are kept as they are: debuggers only compare
// module names, which they get from the same system.
std::uint32_t MiniDumpFile::appendString(const char* text) {
  const std::size_t length = strnlen(text, 4096);
  // The byte count covers the UTF-16 units without the terminator, which is still reserved and
  // written: "abc" gives a byteCount of 6 and reserves 4 + 6 + 2 = 12 bytes.
  const std::uint32_t byteCount = static_cast<std::uint32_t>(length * 2);
  const std::uint32_t rva = reserve(4 + byteCount + 2);
  put(rva, &byteCount, 4);
  std::uint16_t units[256];
  std::size_t done = 0;
  while (done <= length) {  // the terminating zero too
    std::size_t n = 0;
    for (; n < 256 && done + n <= length; ++n)
      units[n] = static_cast<unsigned char>(text[done + n]);
    put(rva + 4 + static_cast<std::uint32_t>(done * 2), units, n * 2);
    done += n;
  }
  return rva;
}

minidump::MemoryDescriptor MiniDumpFile::appendMemory(std::uint64_t start, std::uint64_t size) {
  const std::uint32_t rva = reserve(0);
  std::uint64_t copied = 0;
  while (copied < size) {
    // The first chunk ends on a page boundary, so a read fails only for a page that is unreadable.
    std::uint64_t chunk = copied == 0 ? 4096 - (start & 4095) : sizeof m_chunk;
    if (chunk > size - copied)
      chunk = size - copied;
    if (!ReadOwnMemory(static_cast<std::uintptr_t>(start + copied), m_chunk, chunk))
      break;
    put(rva + static_cast<std::uint32_t>(copied), m_chunk, chunk);
    copied += chunk;
  }
  m_end = rva + static_cast<std::uint32_t>(copied);
  return {start, {static_cast<std::uint32_t>(copied), rva}};
}

minidump::Location MiniDumpFile::appendFileContent(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened yields an empty location at offset 0, and nothing is reserved.
  if (fd < 0)
    return {0, 0};
  const std::uint32_t rva = reserve(0);
  std::uint32_t size = 0;
  for (;;) {
    const ssize_t count = read(fd, m_chunk, sizeof m_chunk);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      break;
    put(rva + size, m_chunk, static_cast<std::size_t>(count));
    size += static_cast<std::uint32_t>(count);
  }
  close(fd);
  m_end = rva + size;
  return {size, rva};
}

}  // namespace platform
