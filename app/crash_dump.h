#pragma once
#include <cstddef>

#include "platform/crash_handler.h"

// The crash dump writer: when a fault of any process goes unhandled, a minidump named
// "v1.0-YYYYMMDD-HHMMSS-<process id>-<thread id>.dmp" (local time, the faulting thread) is written
// into the process's current directory and the process ends quietly. With a debugger attached
// nothing is written and the debugger receives the fault.

// Installs TopLevelExceptionFilter for the whole process. main calls it right after creating the
// application object, in every process.
void InstallCrashDumpFilter();

// Returns platform::kCrashContinueSearch when a debugger is attached, otherwise the result of
// CreateMiniDump(platform::kNoDumpFile, info). Only one thread writes: another thread that faults
// meanwhile waits for the process to end instead of writing a second, cut-off file.
long TopLevelExceptionFilter(platform::CrashInfo* info);

// Writes a minidump of the fault `info` (or of the calling thread when null) into `file`, leaving it
// open, or into a new file named as above when `file` is not valid (never into a file that was
// already there: when something has the name, the first free name with a suffix is used). Failures write nothing more and
// are not reported. Always returns 1.
int CreateMiniDump(platform::DumpFile file, platform::CrashInfo* info);

// Fills `name` (zero-filled first, always terminated) with the dump file name for the given time,
// process and thread. A `suffix` above 0 goes before ".dmp" as "_<suffix>": the name for when the
// plain one is taken.
constexpr std::size_t kCrashDumpNameSize = 260;
void FormatCrashDumpName(char (&name)[kCrashDumpNameSize], const platform::CrashTime& time,
                         long processId, long threadId, int suffix = 0);
