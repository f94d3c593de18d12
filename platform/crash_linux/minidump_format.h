#pragma once
#include <cstddef>
#include <cstdint>

// The Microsoft minidump file layout, as far as the Linux writer uses it: little-endian records
// addressed by file offsets ("RVA"s), packed to 4 bytes like the format's own definition.
namespace platform {
namespace minidump {

constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr std::uint32_t kVersion = 0xa793;

enum StreamType : std::uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  // Linux additions that debuggers understand: the raw text of /proc/self/maps and the command line.
  kLinuxCommandLineStream = 0x47670006,
  kLinuxMapsStream = 0x47670007,
};

constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
constexpr std::uint32_t kMiscInfoProcessId = 0x1;
// An ELF build id as a CodeView record: this signature, then the id's bytes.
constexpr std::uint32_t kCodeViewElfBuildId = 0x4270454c;
// AMD64 context with control, integer and floating-point registers.
constexpr std::uint32_t kContextAmd64Full = 0x0010000b;

#pragma pack(push, 4)

struct Header {
  std::uint32_t signature;
  std::uint32_t version;
  std::uint32_t streamCount;
  std::uint32_t streamDirectoryRva;
  std::uint32_t checkSum;
  std::uint32_t timeDateStamp;
  std::uint64_t flags;
};

struct Location {
  std::uint32_t dataSize;
  std::uint32_t rva;
};

struct Directory {
  std::uint32_t streamType;
  Location location;
};

struct MemoryDescriptor {
  std::uint64_t startOfMemoryRange;
  Location memory;
};

struct Thread {
  std::uint32_t threadId;
  std::uint32_t suspendCount;
  std::uint32_t priorityClass;
  std::uint32_t priority;
  std::uint64_t teb;
  MemoryDescriptor stack;
  Location threadContext;
};

struct FixedFileInfo {
  std::uint32_t words[13];
};

struct Module {
  std::uint64_t baseOfImage;
  std::uint32_t sizeOfImage;
  std::uint32_t checkSum;
  std::uint32_t timeDateStamp;
  std::uint32_t moduleNameRva;
  FixedFileInfo versionInfo;
  Location cvRecord;
  Location miscRecord;
  std::uint64_t reserved0;
  std::uint64_t reserved1;
};

struct Exception {
  std::uint32_t exceptionCode;
  std::uint32_t exceptionFlags;
  std::uint64_t exceptionRecord;
  std::uint64_t exceptionAddress;
  std::uint32_t numberParameters;
  std::uint32_t unusedAlignment;
  std::uint64_t exceptionInformation[15];
};

struct ExceptionStream {
  std::uint32_t threadId;
  std::uint32_t alignment;
  Exception exceptionRecord;
  Location threadContext;
};

struct SystemInfo {
  std::uint16_t processorArchitecture;
  std::uint16_t processorLevel;
  std::uint16_t processorRevision;
  std::uint8_t numberOfProcessors;
  std::uint8_t productType;
  std::uint32_t majorVersion;
  std::uint32_t minorVersion;
  std::uint32_t buildNumber;
  std::uint32_t platformId;
  std::uint32_t csdVersionRva;
  std::uint16_t suiteMask;
  std::uint16_t reserved2;
  std::uint32_t vendorId[3];
  std::uint32_t versionInformation;
  std::uint32_t featureInformation;
  std::uint32_t amdExtendedCpuFeatures;
};

struct MiscInfo {
  std::uint32_t sizeOfInfo;
  std::uint32_t flags1;
  std::uint32_t processId;
  std::uint32_t processCreateTime;
  std::uint32_t processUserTime;
  std::uint32_t processKernelTime;
};

// Register state of one AMD64 thread. The floating-point area is the FXSAVE image, the same
// 512 bytes the Linux kernel saves in a signal frame.
struct ContextAmd64 {
  std::uint64_t parameterHome[6];
  std::uint32_t contextFlags;
  std::uint32_t mxCsr;
  std::uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
  std::uint32_t eFlags;
  std::uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip;
  std::uint8_t fxsave[512];
  std::uint64_t vectorRegister[26][2];
  std::uint64_t vectorControl;
  std::uint64_t debugControl;
  std::uint64_t lastBranchToRip;
  std::uint64_t lastBranchFromRip;
  std::uint64_t lastExceptionToRip;
  std::uint64_t lastExceptionFromRip;
};

#pragma pack(pop)

static_assert(sizeof(Header) == 32, "minidump header");
static_assert(sizeof(Directory) == 12, "stream directory entry");
static_assert(sizeof(MemoryDescriptor) == 16, "memory descriptor");
static_assert(sizeof(Thread) == 48, "thread entry");
static_assert(sizeof(Module) == 108, "module entry");
static_assert(sizeof(ExceptionStream) == 168, "exception stream");
static_assert(sizeof(SystemInfo) == 56, "system info");
static_assert(sizeof(MiscInfo) == 24, "misc info");
static_assert(sizeof(ContextAmd64) == 1232, "AMD64 context");
static_assert(offsetof(ContextAmd64, rip) == 0xf8, "AMD64 context: rip");
static_assert(offsetof(ContextAmd64, fxsave) == 0x100, "AMD64 context: floating point");

}  // namespace minidump
}  // namespace platform
