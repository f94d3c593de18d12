/*
 * Parses /proc/self/maps without allocating: forEach reads the file in fixed chunks, gathers each
 * newline-ended line into m_line, and passes it to parse, which fills a Mapping whose path points
 * into that buffer before visit is called. The cursor helpers advance a char pointer only on
 * success.
 */
#include "platform/crash_linux/proc_maps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Reads a number in `base` (16 or 10) at *text and moves past it; false when there is no digit.
bool ReadNumber(const char** text, int base, std::uint64_t* value) {
  const char* p = *text;
  std::uint64_t result = 0;
  int digit;
  // A digit at or above base ends the number, so in base 10 a hex letter stops it.
  while ((digit = HexDigit(*p)) >= 0 && digit < base) {
    result = result * base + digit;
    ++p;
  }
  if (p == *text)
    return false;
  *text = p;
  *value = result;
  return true;
}

bool Expect(const char** text, char c) {
  if (**text != c)
    return false;
  ++*text;
  return true;
}

void SkipBlanks(const char** text) {
  while (**text == ' ' || **text == '\t')
    ++*text;
}

}  // namespace

bool ProcMapsReader::parse(char* line, Mapping* mapping) const {
  const char* p = line;
  std::uint64_t start, end, offset, major, minor, inode;
  if (!ReadNumber(&p, 16, &start) || !Expect(&p, '-') || !ReadNumber(&p, 16, &end) || !Expect(&p, ' '))
    return false;
  // Only the first permission letter is checked; the loop skips the rest of the field.
  mapping->readable = *p == 'r';
  while (*p && *p != ' ')
    ++p;
  SkipBlanks(&p);
  if (!ReadNumber(&p, 16, &offset) || !Expect(&p, ' ') || !ReadNumber(&p, 16, &major) ||
      !Expect(&p, ':') || !ReadNumber(&p, 16, &minor) || !Expect(&p, ' ') ||
      !ReadNumber(&p, 10, &inode))
    return false;
  SkipBlanks(&p);
  mapping->start = start;
  mapping->end = end;
  mapping->offset = offset;
  // Example: device 08:01 gives 8 << 32 | 1 = 0x800000001.
  mapping->device = major << 32 | minor;
  mapping->inode = inode;
  // The rest of the line after blanks, empty for anonymous memory; it lives in m_line until the
  // next line is read.
  mapping->path = p;
  return true;
}

bool ProcMapsReader::forEach(void (*visit)(const Mapping& mapping, void* context), void* context) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::size_t lineLength = 0;
  bool ok = true;
  for (;;) {
    // A chunk can end mid-line, so lineLength carries the partial line into the next read.
    const ssize_t count = read(fd, m_chunk, sizeof m_chunk);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      ok = false;
    if (count <= 0)
      break;
    for (ssize_t i = 0; i < count; ++i) {
      const char c = m_chunk[i];
      if (c != '\n') {
        // Overlong lines (never seen: paths are at most 4096 bytes) are cut, not split.
        if (lineLength + 1 < sizeof m_line)
          m_line[lineLength++] = c;
        continue;
      }
      m_line[lineLength] = 0;
      Mapping mapping;
      if (parse(m_line, &mapping))
        visit(mapping, context);
      lineLength = 0;
    }
  }
  close(fd);
  return ok;
}

}  // namespace platform
