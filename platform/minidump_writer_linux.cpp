#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/crash_handler.h"
#include "platform/crash_info_linux.h"
#include "platform/minidump_format_linux.h"
#include "platform/proc_maps_linux.h"

#if !defined(__x86_64__)
#error "The Linux minidump writer describes AMD64 threads only."
#endif

// Writes the minidump of a crashed process from inside its signal handler: no allocation, no locks,
// every buffer static (one writer at a time). Memory of the process is read with process_vm_readv on
// itself, so an unreadable address gives an error instead of a second fault.
//
// File layout: header, stream directory, then the streams' data in the order written. The header
// comes last, so a file cut short has no valid signature.
namespace platform {
namespace {

namespace md = minidump;

// Stack captured above the stack pointer; a thread that overflowed its stack has megabytes of it.
constexpr std::uint64_t kMaxStackBytes = 512 * 1024;
// Below the stack pointer, the red zone that leaf functions use without moving it.
constexpr std::uint64_t kRedZoneBytes = 128;
// Code bytes kept on each side of the faulting instruction.
constexpr std::uint64_t kCodeBytes = 256;
// How far below its stack an overflowed stack pointer may lie.
constexpr std::uint64_t kMaxGuardBytes = 1024 * 1024;
constexpr int kMaxModules = 2048;
constexpr int kMaxStreams = 8;
constexpr std::size_t kMaxBuildIdBytes = 64;

// Facts gathered before any crash.
struct SystemFacts {
  char description[512];
  std::uint32_t majorVersion, minorVersion, buildNumber;
  std::uint8_t processorCount;
};
SystemFacts g_facts;

// Reads `size` bytes at `address` of this process; false when any of it is unreadable.
bool ReadOwnMemory(std::uintptr_t address, void* buffer, std::size_t size) {
  struct iovec local = {buffer, size};
  struct iovec remote = {reinterpret_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Positioned writes into the dump file; remembers whether any failed.
class DumpFileWriter {
 public:
  // Starts a new, empty dump in `fd`.
  void reset(int fd) {
    m_fd = fd;
    m_end = 0;
    m_ok = true;
  }

  bool ok() const { return m_ok; }
  std::uint32_t end() const { return m_end; }

  // Room for `size` bytes at the end of the file, 8-byte aligned.
  std::uint32_t reserve(std::size_t size) {
    m_end = (m_end + 7) & ~7u;
    const std::uint32_t rva = m_end;
    m_end += static_cast<std::uint32_t>(size);
    return rva;
  }

  void put(std::uint32_t rva, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = pwrite(m_fd, bytes, size, rva);
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0) {
        m_ok = false;
        return;
      }
      bytes += written;
      rva += static_cast<std::uint32_t>(written);
      size -= static_cast<std::size_t>(written);
    }
  }

  md::Location append(const void* data, std::size_t size) {
    const std::uint32_t rva = reserve(size);
    put(rva, data, size);
    return {static_cast<std::uint32_t>(size), rva};
  }

  // A length-prefixed UTF-16 string; the text is ASCII or UTF-8, whose bytes above 0x7f are kept
  // as they are (debuggers only compare module names, which they get from the same system).
  std::uint32_t appendString(const char* text) {
    const std::size_t length = strnlen(text, 2048);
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

  // Copies process memory [start, start + size) into the file; the range ends early at the first
  // unreadable page.
  md::MemoryDescriptor appendMemory(std::uint64_t start, std::uint64_t size) {
    const std::uint32_t rva = reserve(0);
    std::uint64_t copied = 0;
    while (copied < size) {
      std::uint64_t chunk = sizeof m_chunk;
      // Chunks end on page boundaries, so a read fails only for a page that is really unreadable.
      const std::uint64_t toPage = 4096 - ((start + copied) & 4095);
      if (chunk > toPage && copied == 0)
        chunk = toPage;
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

 private:
  int m_fd = -1;
  std::uint32_t m_end = 0;
  bool m_ok = true;
  char m_chunk[16384];
};

// What one pass over /proc/self/maps collects: the modules, and the mappings that hold the stack
// pointer and the instruction pointer.
struct MapsSurvey {
  DumpFileWriter* file;
  std::uintptr_t stackPointer;
  std::uintptr_t instructionPointer;
  Mapping stack;              // start == end when none found
  Mapping code;
  md::Module modules[kMaxModules];
  std::uint64_t moduleDevice[kMaxModules];
  std::uint64_t moduleInode[kMaxModules];
  int moduleCount;
};

// The GNU build id of the ELF image loaded at `base`; returns its length, 0 when it has none.
std::size_t ReadBuildId(std::uintptr_t base, std::uint8_t (&id)[kMaxBuildIdBytes]) {
  Elf64_Ehdr header;
  if (!ReadOwnMemory(base, &header, sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 128)
    return 0;
  static Elf64_Phdr programHeaders[128];
  if (!ReadOwnMemory(base + header.e_phoff, programHeaders, header.e_phnum * sizeof(Elf64_Phdr)))
    return 0;
  // Addresses in the program headers are relative to the image's first loaded segment.
  std::uintptr_t bias = base;
  for (int i = 0; i < header.e_phnum; ++i) {
    if (programHeaders[i].p_type == PT_LOAD) {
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

bool Contains(const Mapping& mapping, std::uintptr_t address) {
  return mapping.start <= address && address < mapping.end;
}

void SurveyMapping(const Mapping& mapping, void* context) {
  MapsSurvey& survey = *static_cast<MapsSurvey*>(context);
  // A stack pointer that overflowed its stack lies in the guard pages just below it.
  if (mapping.readable &&
      (Contains(mapping, survey.stackPointer) ||
       (survey.stack.start == survey.stack.end && mapping.start > survey.stackPointer &&
        mapping.start - survey.stackPointer <= kMaxGuardBytes)))
    survey.stack = mapping;
  if (Contains(mapping, survey.instructionPointer))
    survey.code = mapping;

  // Further mappings of the last module's file extend its image.
  if (survey.moduleCount > 0) {
    const int last = survey.moduleCount - 1;
    md::Module& module = survey.modules[last];
    if (mapping.inode != 0 && mapping.inode == survey.moduleInode[last] &&
        mapping.device == survey.moduleDevice[last] && mapping.offset != 0) {
      module.sizeOfImage = static_cast<std::uint32_t>(mapping.end - module.baseOfImage);
      return;
    }
  }
  // A module starts with a readable mapping of a file's first page that holds an ELF header.
  if (mapping.offset != 0 || mapping.inode == 0 || !mapping.readable || mapping.path[0] != '/' ||
      survey.moduleCount == kMaxModules)
    return;
  unsigned char magic[SELFMAG];
  if (!ReadOwnMemory(mapping.start, magic, SELFMAG) || memcmp(magic, ELFMAG, SELFMAG) != 0)
    return;
  md::Module& module = survey.modules[survey.moduleCount];
  memset(&module, 0, sizeof module);
  module.baseOfImage = mapping.start;
  module.sizeOfImage = static_cast<std::uint32_t>(mapping.end - mapping.start);
  module.moduleNameRva = survey.file->appendString(mapping.path);
  std::uint8_t buildId[kMaxBuildIdBytes];
  const std::size_t buildIdLength = ReadBuildId(mapping.start, buildId);
  if (buildIdLength > 0) {
    std::uint8_t record[4 + kMaxBuildIdBytes];
    memcpy(record, &md::kCodeViewElfBuildId, 4);
    memcpy(record + 4, buildId, buildIdLength);
    module.cvRecord = survey.file->append(record, 4 + buildIdLength);
  }
  survey.moduleDevice[survey.moduleCount] = mapping.device;
  survey.moduleInode[survey.moduleCount] = mapping.inode;
  ++survey.moduleCount;
}

void FillContext(const ucontext_t& from, md::ContextAmd64* to) {
  memset(to, 0, sizeof *to);
  const greg_t* r = from.uc_mcontext.gregs;
  to->contextFlags = md::kContextAmd64Full;
  to->segCs = static_cast<std::uint16_t>(r[REG_CSGSFS] & 0xffff);
  to->segGs = static_cast<std::uint16_t>((r[REG_CSGSFS] >> 16) & 0xffff);
  to->segFs = static_cast<std::uint16_t>((r[REG_CSGSFS] >> 32) & 0xffff);
  to->eFlags = static_cast<std::uint32_t>(r[REG_EFL]);
  to->rax = r[REG_RAX];
  to->rcx = r[REG_RCX];
  to->rdx = r[REG_RDX];
  to->rbx = r[REG_RBX];
  to->rsp = r[REG_RSP];
  to->rbp = r[REG_RBP];
  to->rsi = r[REG_RSI];
  to->rdi = r[REG_RDI];
  to->r8 = r[REG_R8];
  to->r9 = r[REG_R9];
  to->r10 = r[REG_R10];
  to->r11 = r[REG_R11];
  to->r12 = r[REG_R12];
  to->r13 = r[REG_R13];
  to->r14 = r[REG_R14];
  to->r15 = r[REG_R15];
  to->rip = r[REG_RIP];
  if (from.uc_mcontext.fpregs) {
    static_assert(sizeof *from.uc_mcontext.fpregs == sizeof to->fxsave, "FXSAVE image");
    memcpy(to->fxsave, from.uc_mcontext.fpregs, sizeof to->fxsave);
    to->mxCsr = from.uc_mcontext.fpregs->mxcsr;
  }
}

md::SystemInfo MakeSystemInfo(DumpFileWriter* file) {
  md::SystemInfo info = {};
  info.processorArchitecture = md::kArchitectureAmd64;
  info.numberOfProcessors = g_facts.processorCount;
  info.majorVersion = g_facts.majorVersion;
  info.minorVersion = g_facts.minorVersion;
  info.buildNumber = g_facts.buildNumber;
  info.platformId = md::kPlatformLinux;
  info.csdVersionRva = file->appendString(g_facts.description);
  unsigned int eax, ebx, ecx, edx;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    info.vendorId[0] = ebx;
    info.vendorId[1] = edx;
    info.vendorId[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    const unsigned family = (eax >> 8) & 0xf;
    const unsigned model = (eax >> 4) & 0xf;
    info.processorLevel = static_cast<std::uint16_t>(family == 0xf ? family + ((eax >> 20) & 0xff) : family);
    info.processorRevision = static_cast<std::uint16_t>(
        ((family == 0x6 || family == 0xf ? model | ((eax >> 12) & 0xf0) : model) << 8) | (eax & 0xf));
    info.versionInformation = eax;
    info.featureInformation = edx;
  }
  if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx))
    info.amdExtendedCpuFeatures = ecx;
  return info;
}

// Appends the whole content of a small /proc file.
md::Location AppendProcFile(DumpFileWriter* file, const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {0, 0};
  static char buffer[8192];
  const std::uint32_t rva = file->reserve(0);
  std::uint32_t size = 0;
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      break;
    file->put(rva + size, buffer, static_cast<std::size_t>(count));
    size += static_cast<std::uint32_t>(count);
  }
  close(fd);
  file->reserve(size);
  return {size, rva};
}

class StreamDirectory {
 public:
  void add(std::uint32_t type, md::Location location) {
    if (m_count < kMaxStreams)
      m_entries[m_count++] = {type, location};
  }
  int count() const { return m_count; }
  const md::Directory* entries() const { return m_entries; }

 private:
  md::Directory m_entries[kMaxStreams];
  int m_count = 0;
};

MapsSurvey g_survey;
std::atomic<bool> g_writing{false};

bool WriteDump(int fd, const CrashInfo* crash) {
  ucontext_t ownContext;
  const ucontext_t* context = crash ? crash->context : nullptr;
  if (!context) {
    getcontext(&ownContext);
    context = &ownContext;
  }
  const std::uint32_t threadId = static_cast<std::uint32_t>(CrashThreadId());
  static DumpFileWriter file;
  file.reset(fd);
  StreamDirectory directory;
  const std::uint32_t directoryRva = file.reserve(sizeof(md::Header) + kMaxStreams * sizeof(md::Directory));

  const md::SystemInfo systemInfo = MakeSystemInfo(&file);
  directory.add(md::kSystemInfoStream, file.append(&systemInfo, sizeof systemInfo));

  md::MiscInfo misc = {};
  misc.sizeOfInfo = sizeof misc;
  misc.flags1 = md::kMiscInfoProcessId;
  misc.processId = static_cast<std::uint32_t>(CrashProcessId());
  directory.add(md::kMiscInfoStream, file.append(&misc, sizeof misc));

  static md::ContextAmd64 registers;
  FillContext(*context, &registers);
  const md::Location contextLocation = file.append(&registers, sizeof registers);

  MapsSurvey& survey = g_survey;
  survey.file = &file;
  survey.stackPointer = registers.rsp;
  survey.instructionPointer = registers.rip;
  survey.stack = Mapping();
  survey.code = Mapping();
  survey.moduleCount = 0;
  static ProcMapsReader maps;
  maps.forEach(&SurveyMapping, &survey);

  // The stack from just below the stack pointer up to the top of its mapping, within limits.
  md::MemoryDescriptor ranges[2];
  int rangeCount = 0;
  if (survey.stack.start != survey.stack.end) {
    std::uint64_t low = survey.stackPointer - kRedZoneBytes;
    if (low < survey.stack.start || low > survey.stackPointer)
      low = survey.stack.start;
    std::uint64_t high = survey.stack.end;
    if (high - low > kMaxStackBytes)
      high = low + kMaxStackBytes;
    ranges[rangeCount++] = file.appendMemory(low, high - low);
  }
  md::Thread thread = {};
  thread.threadId = threadId;
  thread.stack = rangeCount > 0 ? ranges[0] : md::MemoryDescriptor{registers.rsp, {0, 0}};
  thread.threadContext = contextLocation;
  if (survey.code.start != survey.code.end) {
    std::uint64_t low = survey.instructionPointer - kCodeBytes;
    if (low < survey.code.start || low > survey.instructionPointer)
      low = survey.code.start;
    std::uint64_t high = survey.instructionPointer + kCodeBytes;
    if (high > survey.code.end || high < survey.instructionPointer)
      high = survey.code.end;
    ranges[rangeCount++] = file.appendMemory(low, high - low);
  }

  struct {
    std::uint32_t count;
    md::Thread thread;
  } __attribute__((packed)) threadList = {1, thread};
  directory.add(md::kThreadListStream, file.append(&threadList, sizeof threadList));

  const std::uint32_t rangeCount32 = static_cast<std::uint32_t>(rangeCount);
  const std::uint32_t memoryListRva = file.reserve(4 + rangeCount * sizeof(md::MemoryDescriptor));
  file.put(memoryListRva, &rangeCount32, 4);
  file.put(memoryListRva + 4, ranges, rangeCount * sizeof(md::MemoryDescriptor));
  directory.add(md::kMemoryListStream,
                {static_cast<std::uint32_t>(4 + rangeCount * sizeof(md::MemoryDescriptor)), memoryListRva});

  if (crash && crash->siginfo) {
    md::ExceptionStream exception = {};
    exception.threadId = threadId;
    // As Linux debuggers read it: the signal, its code and the faulting address.
    exception.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(crash->signal);
    exception.exceptionRecord.exceptionFlags = static_cast<std::uint32_t>(crash->siginfo->si_code);
    exception.exceptionRecord.exceptionAddress =
        crash->siginfo->si_code > 0 ? reinterpret_cast<std::uintptr_t>(crash->siginfo->si_addr)
                                    : registers.rip;
    exception.threadContext = contextLocation;
    directory.add(md::kExceptionStream, file.append(&exception, sizeof exception));
  }

  const std::uint32_t moduleCount = static_cast<std::uint32_t>(survey.moduleCount);
  const std::uint32_t moduleListSize = 4 + moduleCount * sizeof(md::Module);
  const std::uint32_t moduleListRva = file.reserve(moduleListSize);
  file.put(moduleListRva, &moduleCount, 4);
  file.put(moduleListRva + 4, survey.modules, moduleCount * sizeof(md::Module));
  directory.add(md::kModuleListStream, {moduleListSize, moduleListRva});

  directory.add(md::kLinuxMapsStream, AppendProcFile(&file, "/proc/self/maps"));
  directory.add(md::kLinuxCommandLineStream, AppendProcFile(&file, "/proc/self/cmdline"));

  file.put(directoryRva + sizeof(md::Header), directory.entries(),
           directory.count() * sizeof(md::Directory));
  md::Header header = {};
  header.signature = md::kSignature;
  header.version = md::kVersion;
  header.streamCount = static_cast<std::uint32_t>(directory.count());
  header.streamDirectoryRva = directoryRva + sizeof(md::Header);
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  header.timeDateStamp = static_cast<std::uint32_t>(now.tv_sec);
  if (!file.ok())
    return false;
  file.put(directoryRva, &header, sizeof header);
  return file.ok();
}

}  // namespace

void PrepareMiniDumpWriter() {
  SystemFacts facts = {};
  struct utsname name;
  if (uname(&name) == 0) {
    const char* parts[] = {name.sysname, " ", name.release, " ", name.version, " ", name.machine};
    for (const char* part : parts)
      strncat(facts.description, part, sizeof facts.description - strlen(facts.description) - 1);
    const char* p = name.release;
    std::uint32_t* numbers[] = {&facts.majorVersion, &facts.minorVersion, &facts.buildNumber};
    for (std::uint32_t* number : numbers) {
      while (*p >= '0' && *p <= '9')
        *number = *number * 10 + static_cast<std::uint32_t>(*p++ - '0');
      if (*p == '.')
        ++p;
    }
  }
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  facts.processorCount = static_cast<std::uint8_t>(processors > 255 ? 255 : processors < 1 ? 1 : processors);
  g_facts = facts;
}

MiniDumpWriter::MiniDumpWriter() = default;
MiniDumpWriter::~MiniDumpWriter() = default;

bool MiniDumpWriter::available() const { return true; }

bool MiniDumpWriter::write(DumpFile file, const CrashInfo* info) const {
  if (!IsValidDumpFile(file))
    return false;
  bool idle = false;
  if (!g_writing.compare_exchange_strong(idle, true))
    return false;
  const bool complete = WriteDump(static_cast<int>(file), info);
  g_writing.store(false);
  return complete;
}

}  // namespace platform
