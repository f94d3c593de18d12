/*
 * Finds the GNU build id of an image already mapped into this process by walking its ELF header,
 * program headers and note segments. All of them are read through ReadOwnMemory, so an unreadable
 * address makes the lookup return 0.
 */
#include "platform/crash_linux/elf_build_id.h"

#include <elf.h>

#include <cstring>

#include "platform/crash_linux/own_memory.h"

namespace platform {

std::size_t ReadLoadedBuildId(std::uintptr_t base, std::uint8_t (&id)[kMaxBuildIdBytes]) {
  Elf64_Ehdr header;
  if (!ReadOwnMemory(base, &header, sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 128)
    return 0;
  // Static, which keeps 7 KiB (128 headers of 56 bytes each) off the stack.
  static Elf64_Phdr programHeaders[128];
  if (!ReadOwnMemory(base + header.e_phoff, programHeaders, header.e_phnum * sizeof(Elf64_Phdr)))
    return 0;
  // Addresses in the program headers are relative to the image's first loaded segment.
  std::uintptr_t bias = base;
  for (int i = 0; i < header.e_phnum; ++i) {
    if (programHeaders[i].p_type == PT_LOAD) {
      // A non-PIE executable whose first segment has p_vaddr 0x400000 and is loaded there gets
      // bias 0; a shared object whose first segment has p_vaddr 0 gets bias equal to base.
      bias = base - (programHeaders[i].p_vaddr & ~std::uint64_t(4095));
      break;
    }
  }
  static std::uint8_t notes[4096];
  for (int i = 0; i < header.e_phnum; ++i) {
    const Elf64_Phdr& segment = programHeaders[i];
    if (segment.p_type != PT_NOTE)
      continue;
    const std::size_t size = segment.p_memsz < sizeof notes ? segment.p_memsz : sizeof notes;
    if (!ReadOwnMemory(bias + segment.p_vaddr, notes, size))
      continue;
    std::size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= size) {
      Elf64_Nhdr note;
      memcpy(&note, notes + at, sizeof note);
      const std::size_t nameAt = at + sizeof note;
      // Name and description are each padded to 4 bytes: a 20-byte id under the 4-byte name "GNU"
      // with its zero spans 12 + 4 + 20 = 36 bytes.
      const std::size_t descriptionAt = nameAt + ((note.n_namesz + 3) & ~3u);
      const std::size_t next = descriptionAt + ((note.n_descsz + 3) & ~3u);
      if (next > size)
        break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          memcmp(notes + nameAt, "GNU", 4) == 0 && note.n_descsz <= kMaxBuildIdBytes) {
        memcpy(id, notes + descriptionAt, note.n_descsz);
        return note.n_descsz;
      }
      at = next;
    }
  }
  return 0;
}

}  // namespace platform
