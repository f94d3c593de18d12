/*
 * Builds an AMD64 minidump of the crashing thread. PrepareMiniDumpWriter records kernel and
 * processor facts beforehand, and MiniDumpWriter::write admits one dump at a time and hands the
 * signal context to a DumpComposer. The composer reserves the header and directory at offset 0,
 * then appends system and process info, the register context, module names and build ids from one
 * pass over /proc/self/maps, and the stack and code memory. After that come the lists that point
 * at them; the directory and header are written at the end.
 */
#include <cpuid.h>
#include <elf.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/crash_handler.h"
#include "platform/crash_info_linux.h"
#include "platform/crash_linux/elf_build_id.h"
#include "platform/crash_linux/minidump_file.h"
#include "platform/crash_linux/minidump_format.h"
#include "platform/crash_linux/own_memory.h"
#include "platform/crash_linux/proc_maps.h"

#if !defined(__x86_64__)
#error "The Linux minidump writer describes AMD64 threads only."
#endif

// Writes the minidump of a crashed process from inside its signal handler: no allocation, no locks,
// every large buffer static (one writer at a time).
//
// File layout: header, stream directory, then the streams' data in the order written. The header
// comes last, so a file cut short has no valid signature.
namespace platform {
namespace {

namespace md = minidump;

// Stack kept above the stack pointer; a thread that overflowed its stack has megabytes of it.
constexpr std::uint64_t kMaxStackBytes = 512 * 1024;
// Below the stack pointer, the red zone that leaf functions use without moving it.
constexpr std::uint64_t kRedZoneBytes = 128;
// Code bytes kept on each side of the faulting instruction.
constexpr std::uint64_t kCodeBytes = 256;
// How far below its stack an overflowed stack pointer may lie (in the stack's guard pages).
constexpr std::uint64_t kMaxGuardBytes = 1024 * 1024;
// Modules beyond this many are left out of the module list.
constexpr int kMaxModules = 2048;
// write adds at most eight streams: system info, misc info, thread list, memory list, exception,
// module list, maps and command line.
constexpr int kMaxStreams = 8;

// Facts gathered before any crash.
struct SystemFacts {
  // Kernel name, release, version and machine joined by spaces; the dump stores it as its CSD
  // version string.
  char description[512];
  std::uint32_t majorVersion, minorVersion, buildNumber;
  std::uint8_t processorCount;
};
// Filled by PrepareMiniDumpWriter outside any crash and only read while a dump is written.
SystemFacts g_facts;

// What one pass over /proc/self/maps collects: the modules, and the mappings that hold the stack
// pointer and the instruction pointer.
struct MapsSurvey {
  MiniDumpFile* file;
  std::uintptr_t stackPointer;
  std::uintptr_t instructionPointer;
  Mapping stack;  // start == end when none found
  Mapping code;
  md::Module modules[kMaxModules];
  // Device and inode of each module's file, kept parallel to modules so that later mappings of the
  // same file can be merged into it.
  std::uint64_t moduleDevice[kMaxModules];
  std::uint64_t moduleInode[kMaxModules];
  int moduleCount;
};

bool Found(const Mapping& mapping) { return mapping.start != mapping.end; }

bool Contains(const Mapping& mapping, std::uintptr_t address) {
  return mapping.start <= address && address < mapping.end;
}

// The module's name and its CodeView record are appended to the file at once, so they come before
// the module list that refers to them by offset; a 20-byte build id gives a 24-byte record.
void AddModule(MapsSurvey& survey, const Mapping& mapping) {
  md::Module& module = survey.modules[survey.moduleCount];
  memset(&module, 0, sizeof module);
  module.baseOfImage = mapping.start;
  module.sizeOfImage = static_cast<std::uint32_t>(mapping.end - mapping.start);
  module.moduleNameRva = survey.file->appendString(mapping.path);
  std::uint8_t buildId[kMaxBuildIdBytes];
  const std::size_t buildIdLength = ReadLoadedBuildId(mapping.start, buildId);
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

void SurveyMapping(const Mapping& mapping, void* context) {
  MapsSurvey& survey = *static_cast<MapsSurvey*>(context);
  // The stack is a readable mapping that holds the stack pointer or, while none has been found
  // yet, the first one starting at most 1 MiB above it: a pointer 0x1000 below a mapping's start,
  // in its guard pages, picks that mapping.
  if (mapping.readable &&
      (Contains(mapping, survey.stackPointer) ||
       (!Found(survey.stack) && mapping.start > survey.stackPointer &&
        mapping.start - survey.stackPointer <= kMaxGuardBytes)))
    survey.stack = mapping;
  if (Contains(mapping, survey.instructionPointer))
    survey.code = mapping;

  // Further mappings of the last module's file extend its image.
  if (survey.moduleCount > 0) {
    const int last = survey.moduleCount - 1;
    // Only non-zero offsets extend a module, so a second mapping of a file's first page starts a
    // new module; the size runs from the base to this mapping's end, gaps included.
    if (mapping.inode != 0 && mapping.inode == survey.moduleInode[last] &&
        mapping.device == survey.moduleDevice[last] && mapping.offset != 0) {
      md::Module& module = survey.modules[last];
      module.sizeOfImage = static_cast<std::uint32_t>(mapping.end - module.baseOfImage);
      return;
    }
  }
  // A module starts with a readable mapping of a file's first page that holds an ELF header.
  if (mapping.offset != 0 || mapping.inode == 0 || !mapping.readable || mapping.path[0] != '/' ||
      survey.moduleCount == kMaxModules)
    return;
  unsigned char magic[SELFMAG];
  // Reading through ReadOwnMemory keeps an unreadable first page from faulting; only images that
  // start with the ELF magic become modules.
  if (ReadOwnMemory(mapping.start, magic, SELFMAG) && memcmp(magic, ELFMAG, SELFMAG) == 0)
    AddModule(survey, mapping);
}

void FillContext(const ucontext_t& from, md::ContextAmd64* to) {
  memset(to, 0, sizeof *to);
  const greg_t* r = from.uc_mcontext.gregs;
  to->contextFlags = md::kContextAmd64Full;
  // The kernel packs CS, GS and FS into one word, 16 bits each from the lowest; DS, ES and SS stay
  // zero.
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
  // Without a floating-point image, the FXSAVE area and MXCSR stay zero.
  if (from.uc_mcontext.fpregs) {
    static_assert(sizeof *from.uc_mcontext.fpregs == sizeof to->fxsave, "FXSAVE image");
    memcpy(to->fxsave, from.uc_mcontext.fpregs, sizeof to->fxsave);
    to->mxCsr = from.uc_mcontext.fpregs->mxcsr;
  }
}

md::SystemInfo MakeSystemInfo(MiniDumpFile* file) {
  md::SystemInfo info = {};
  info.processorArchitecture = md::kArchitectureAmd64;
  info.numberOfProcessors = g_facts.processorCount;
  info.majorVersion = g_facts.majorVersion;
  info.minorVersion = g_facts.minorVersion;
  info.buildNumber = g_facts.buildNumber;
  info.platformId = md::kPlatformLinux;
  info.csdVersionRva = file->appendString(g_facts.description);
  unsigned int eax, ebx, ecx, edx;
  // Leaf 0 gives the vendor string in EBX, EDX, ECX order.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    info.vendorId[0] = ebx;
    info.vendorId[1] = edx;
    info.vendorId[2] = ecx;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    const unsigned family = (eax >> 8) & 0xf;
    const unsigned model = (eax >> 4) & 0xf;
    // EAX 0x000906EA gives family 6, model 0xE plus extended model 0x90 and stepping 0xA, so the
    // level is 6 and the revision 0x9E0A.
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

// The part of `mapping` from `address` - `below` to `address` + `above`.
void Around(const Mapping& mapping, std::uint64_t address, std::uint64_t below, std::uint64_t above,
            std::uint64_t* low, std::uint64_t* high) {
  *low = address - below;
  // The second test catches wrap-around: an address of 0x50 with 128 below wraps to a huge value
  // and is clamped to the mapping's start; high is clamped the same way when it overflows.
  if (*low < mapping.start || *low > address)
    *low = mapping.start;
  *high = address + above;
  if (*high > mapping.end || *high < address)
    *high = mapping.end;
}

class StreamDirectory {
 public:
  // Streams past kMaxStreams are dropped without notice.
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

// Lays one dump out, stream by stream.
class DumpComposer {
 public:
  DumpComposer(MiniDumpFile* file, MapsSurvey* survey) : m_file(*file), m_survey(*survey) {}

  bool write(const ucontext_t& context, const CrashInfo* crash);

 private:
  template <typename Entry>
  md::Location appendList(const Entry* entries, std::uint32_t count) {
    // A 4-byte count, then the packed entries: three modules take 4 + 3 × 108 = 328 bytes.
    const std::uint32_t size = static_cast<std::uint32_t>(4 + count * sizeof(Entry));
    const std::uint32_t rva = m_file.reserve(size);
    m_file.put(rva, &count, 4);
    m_file.put(rva + 4, entries, count * sizeof(Entry));
    return {size, rva};
  }

  void surveyMappings();
  void appendMemory();
  void appendException(const CrashInfo& crash);
  bool finish(std::uint32_t headerRva);

  MiniDumpFile& m_file;
  MapsSurvey& m_survey;
  StreamDirectory m_directory;
  md::ContextAmd64 m_registers;
  md::Location m_context = {};
  // Up to two ranges, stack and code, in the order appendMemory adds them.
  md::MemoryDescriptor m_ranges[2] = {};
  std::uint32_t m_rangeCount = 0;
};

bool DumpComposer::write(const ucontext_t& context, const CrashInfo* crash) {
  // The header and a full-size directory are reserved first, 32 + 8 × 12 = 128 bytes at offset 0,
  // and finish writes them last.
  const std::uint32_t headerRva = m_file.reserve(sizeof(md::Header) + kMaxStreams * sizeof(md::Directory));

  const md::SystemInfo systemInfo = MakeSystemInfo(&m_file);
  m_directory.add(md::kSystemInfoStream, m_file.append(&systemInfo, sizeof systemInfo));
  md::MiscInfo misc = {};
  misc.sizeOfInfo = sizeof misc;
  misc.flags1 = md::kMiscInfoProcessId;
  misc.processId = static_cast<std::uint32_t>(CrashProcessId());
  m_directory.add(md::kMiscInfoStream, m_file.append(&misc, sizeof misc));

  // The context is filled before the survey, which takes its stack and instruction pointers from
  // it.
  FillContext(context, &m_registers);
  m_context = m_file.append(&m_registers, sizeof m_registers);
  surveyMappings();
  appendMemory();

  md::Thread thread = {};
  thread.threadId = static_cast<std::uint32_t>(CrashThreadId());
  // Without any memory range, the thread still names its stack pointer, with an empty location.
  thread.stack = m_rangeCount > 0 ? m_ranges[0] : md::MemoryDescriptor{m_registers.rsp, {0, 0}};
  thread.threadContext = m_context;
  m_directory.add(md::kThreadListStream, appendList(&thread, 1));
  m_directory.add(md::kMemoryListStream, appendList(m_ranges, m_rangeCount));
  // Without siginfo no exception stream is written, and the directory then holds seven streams.
  if (crash && crash->siginfo)
    appendException(*crash);
  m_directory.add(md::kModuleListStream,
                  appendList(m_survey.modules, static_cast<std::uint32_t>(m_survey.moduleCount)));
  m_directory.add(md::kLinuxMapsStream, m_file.appendFileContent("/proc/self/maps"));
  m_directory.add(md::kLinuxCommandLineStream, m_file.appendFileContent("/proc/self/cmdline"));
  return finish(headerRva);
}

// The survey object is reused across dumps, so each field it collects is cleared here; the reader
// is static and lives outside the stack.
void DumpComposer::surveyMappings() {
  m_survey.file = &m_file;
  m_survey.stackPointer = m_registers.rsp;
  m_survey.instructionPointer = m_registers.rip;
  m_survey.stack = Mapping();
  m_survey.code = Mapping();
  m_survey.moduleCount = 0;
  static ProcMapsReader maps;
  maps.forEach(&SurveyMapping, &m_survey);
}

// The stack from just below the stack pointer upwards, and the code around the faulting instruction.
void DumpComposer::appendMemory() {
  std::uint64_t low, high;
  if (Found(m_survey.stack)) {
    Around(m_survey.stack, m_survey.stackPointer, kRedZoneBytes, kMaxStackBytes, &low, &high);
    // With the stack pointer 64 bytes above its mapping's start, the range begins at that start
    // rather than 128 bytes below the pointer.
    m_ranges[m_rangeCount++] = m_file.appendMemory(low, high - low);
  }
  if (Found(m_survey.code)) {
    Around(m_survey.code, m_survey.instructionPointer, kCodeBytes, kCodeBytes, &low, &high);
    m_ranges[m_rangeCount++] = m_file.appendMemory(low, high - low);
  }
}

// As Linux debuggers read it: the signal, its code and the faulting address.
void DumpComposer::appendException(const CrashInfo& crash) {
  md::ExceptionStream exception = {};
  exception.threadId = static_cast<std::uint32_t>(CrashThreadId());
  exception.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(crash.signal);
  exception.exceptionRecord.exceptionFlags = static_cast<std::uint32_t>(crash.siginfo->si_code);
  // Signals sent by a process carry its id where a fault has its address.
  exception.exceptionRecord.exceptionAddress =
      crash.siginfo->si_code > 0 ? reinterpret_cast<std::uintptr_t>(crash.siginfo->si_addr) : m_registers.rip;
  exception.threadContext = m_context;
  m_directory.add(md::kExceptionStream, m_file.append(&exception, sizeof exception));
}

bool DumpComposer::finish(std::uint32_t headerRva) {
  const std::uint32_t directoryRva = headerRva + static_cast<std::uint32_t>(sizeof(md::Header));
  // The directory is written even after a failed write, but the header then is not, so the file
  // carries no signature.
  m_file.put(directoryRva, m_directory.entries(), m_directory.count() * sizeof(md::Directory));
  if (!m_file.ok())
    return false;
  md::Header header = {};
  header.signature = md::kSignature;
  header.version = md::kVersion;
  header.streamCount = static_cast<std::uint32_t>(m_directory.count());
  header.streamDirectoryRva = directoryRva;
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  header.timeDateStamp = static_cast<std::uint32_t>(now.tv_sec);
  m_file.put(headerRva, &header, sizeof header);
  return m_file.ok();
}

// Only one dump is written at a time; these belong to it.
std::atomic<bool> g_writing{false};
// Held statically, which keeps the 16 KiB chunk buffer and the roughly 250 KiB of module entries
// off the crashing thread's stack.
MiniDumpFile g_file;
MapsSurvey g_survey;

}  // namespace

// Builds the facts in a local and copies them to g_facts in one assignment. The release is read as
// up to three dot-separated numbers, stopping at the first other character: "5.15.0-91-generic"
// gives 5, 15 and 0.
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
  // The count is clamped to 1..255 to fit the dump's byte-wide field.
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
  // A dump requested while another is being written, for example from a second crashing thread,
  // fails at once instead of waiting.
  if (!g_writing.compare_exchange_strong(idle, true))
    return false;
  ucontext_t ownContext;
  const ucontext_t* context = info ? info->context : nullptr;
  // Without a signal context, the dump shows the calling thread's own registers at this point.
  if (!context) {
    getcontext(&ownContext);
    context = &ownContext;
  }
  // reset sets the end to 0, so the header reserved next sits at the file's start.
  g_file.reset(static_cast<int>(file));
  DumpComposer composer(&g_file, &g_survey);
  const bool complete = composer.write(*context, info);
  g_writing.store(false);
  return complete;
}

}  // namespace platform
