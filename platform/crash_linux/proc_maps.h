#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// One line of /proc/self/maps.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uint64_t offset = 0;
  bool readable = false;
  std::uint64_t device = 0;  // major << 32 | minor
  std::uint64_t inode = 0;
  const char* path = "";     // "" for anonymous memory; valid only during the visit
};

// Reads /proc/self/maps line by line without allocating; safe in a signal handler. Not reentrant:
// one reader at a time per instance.
class ProcMapsReader {
 public:
  // Calls visit(mapping, context) for every line; returns false when the file cannot be read.
  bool forEach(void (*visit)(const Mapping& mapping, void* context), void* context);

 private:
  bool parse(char* line, Mapping* mapping) const;

  char m_chunk[4096];
  char m_line[4096 + 256];
};

}  // namespace platform
