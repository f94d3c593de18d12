// Crashes on purpose under the crash dump filter, or writes a dump into a given file, and prints
// the process and thread ids as "key=value" lines. tst_crash_dump_win runs it under Wine.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/crash_dump.h"

namespace {

void Print(const char* key, unsigned long value) {
  std::printf("%s=%lu\n", key, value);
  std::fflush(stdout);
}

void AccessViolation() {
  Print("faulting_thread", GetCurrentThreadId());
  *static_cast<volatile int*>(nullptr) = 1;
}

DWORD WINAPI CrashingThread(void*) {
  AccessViolation();
  return 0;
}

int DumpInto(const char* path) {
  const platform::DumpFile file = platform::CreateDumpFile(path);
  if (!platform::IsValidDumpFile(file))
    return 2;
  Print("thread", GetCurrentThreadId());
  Print("result", CreateMiniDump(file, nullptr));
  // The handle must still be open: append a marker after the dump.
  const HANDLE handle = reinterpret_cast<HANDLE>(file);
  DWORD written = 0;
  const BOOL wrote = SetFilePointer(handle, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                     WriteFile(handle, "TAIL", 4, &written, nullptr);
  Print("still_open", wrote && written == 4 ? 1 : 0);
  platform::CloseDumpFile(file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  Print("process", GetCurrentProcessId());
  InstallCrashDumpFilter();
  if (command == "crash") {
    AccessViolation();
  } else if (command == "crash-thread") {
    const HANDLE thread = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
  } else if (command == "dump-into" && argc > 2) {
    return DumpInto(argv[2]);
  } else {
    std::fprintf(stderr, "usage: crash_dump_win_check crash | crash-thread | dump-into FILE\n");
    return 64;
  }
  return 3;  // not reached when the filter works
}
