#pragma once
#include <cstdint>

// Catching faults that nobody handles, and the few system services a crash dump writer needs.
//
// Contract for every implementation:
// - InstallCrashHandler makes the system call `filter` on the faulting thread when a fault of the
//   process is not handled elsewhere (Windows: unhandled structured exceptions; Linux: SIGSEGV,
//   SIGABRT, SIGBUS, SIGFPE, SIGILL, also on a thread that overflowed its stack).
// - The filter and every function below except InstallCrashHandler may run inside that crash context:
//   the heap, locks and the standard library's I/O may be broken. They allocate nothing, take no lock
//   and are safe to call from a signal handler.
// - After the filter returns, the process ends, whatever the filter returned. kCrashContinueSearch
//   hands the fault on unchanged (an attached debugger receives it); kCrashExecuteHandler ends the
//   process quietly (Windows: no error dialog; Linux: the default action of the signal, so the
//   parent sees the process killed by that signal).
// - No Windows or POSIX type appears here: CrashInfo is completed by each implementation.
namespace platform {

// The system's description of one fault (Windows: EXCEPTION_POINTERS; Linux: signal number,
// siginfo and the interrupted thread's context). Only the implementation looks inside.
struct CrashInfo;

constexpr long kCrashContinueSearch = 0;
constexpr long kCrashExecuteHandler = 1;

// Called on the faulting thread; returns kCrashContinueSearch or kCrashExecuteHandler.
using CrashFilter = long (*)(CrashInfo* info);

// Routes unhandled faults of the whole process, all threads present and future, to `filter`.
// Call once early in main, after the application object exists. Calling it again re-installs the
// handler (for when a library started later replaced it) and replaces the filter.
void InstallCrashHandler(CrashFilter filter);

// True when a debugger is attached to this process.
bool DebuggerAttached();

// Local wall-clock time, calendar fields as people write them (month 1-12, day 1-31, hour 0-23).
struct CrashTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
CrashTime CrashLocalTime();

long CrashProcessId();
// The system's id of the calling thread (never 0).
long CrashThreadId();

// An open file as the system knows it: a HANDLE on Windows, a file descriptor on Linux.
using DumpFile = std::intptr_t;
constexpr DumpFile kNoDumpFile = -1;
// False for kNoDumpFile and for the system's other "no file" values (a null HANDLE on Windows).
bool IsValidDumpFile(DumpFile file);
// Creates `name` (plain ASCII, relative names are taken in the current directory) as a new file for
// reading and writing that only its owner may read. Never opens, replaces or follows anything that
// is already there (in a shared folder another user may have put a file or a link under the name).
// Returns kNoDumpFile when it cannot, with `*nameTaken` (when given) telling whether that was because
// something already has the name.
DumpFile CreateDumpFile(const char* name, bool* nameTaken = nullptr);
void CloseDumpFile(DumpFile file);

// Sends `text` (plain ASCII) to the system's channel for developers: the debugger output on
// Windows, standard error on Linux.
void DebugOutput(const char* text);

// Writes minidumps: a file in the Microsoft minidump format that standard debuggers open, with the
// system, the faulting thread's registers and stack, the fault and the loaded modules.
// Windows loads its debug-help library when the writer is made and frees it when it goes.
class MiniDumpWriter {
 public:
  MiniDumpWriter();
  ~MiniDumpWriter();
  MiniDumpWriter(const MiniDumpWriter&) = delete;
  MiniDumpWriter& operator=(const MiniDumpWriter&) = delete;

  // False when the system's dump writer is missing: then nothing can be written.
  bool available() const;
  // Writes a dump of this process into `file` (left open), describing the fault `info`, or the
  // calling thread at the call when `info` is null. Returns false when the dump is incomplete.
  bool write(DumpFile file, const CrashInfo* info) const;

 private:
  void* m_library = nullptr;
  void* m_writeFunction = nullptr;
};

}  // namespace platform
