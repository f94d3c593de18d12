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

// Both threads fault at about the same moment.
HANDLE g_go = nullptr;
DWORD WINAPI CrashingTogether(void*) {
  WaitForSingleObject(g_go, INFINITE);
  AccessViolation();
  return 0;
}

int CrashTwoThreads() {
  g_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[2];
  for (HANDLE& thread : threads)
    thread = CreateThread(nullptr, 0, CrashingTogether, nullptr, 0, nullptr);
  Sleep(100);
  SetEvent(g_go);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  return 3;
}

// Prints what the debugged child sent to the debugger output, as "debug_output=<text>".
void PrintDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const SIZE_T unit = info.fUnicode ? sizeof(wchar_t) : 1;
  char bytes[1024] = {};
  const SIZE_T size = info.nDebugStringLength * unit < sizeof(bytes) - 2 ? info.nDebugStringLength * unit
                                                                           : sizeof(bytes) - 2;
  ReadProcessMemory(process, info.lpDebugStringData, bytes, size, nullptr);
  char text[1024] = {};
  if (info.fUnicode)
    WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(bytes), -1, text, sizeof(text) - 1,
                        nullptr, nullptr);
  else
    std::memcpy(text, bytes, sizeof(text) - 1);
  std::printf("debug_output=%s\n", text);
  std::fflush(stdout);
}

// Runs this program with `command` as a debugged child and reports whether the child's access
// violation came back to the debugger unhandled (second chance), as it must with a debugger attached.
int CrashUnderDebugger(const char* command) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  wchar_t commandLine[2 * MAX_PATH] = {};
  wsprintfW(commandLine, L"\"%s\" %S", self, command);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                      &startup, &child))
    return 2;
  bool secondChance = false;
  DEBUG_EVENT event;
  while (WaitForDebugEvent(&event, 60000)) {
    DWORD status = DBG_CONTINUE;
    if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
      CloseHandle(event.u.CreateProcessInfo.hFile);
    if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
      CloseHandle(event.u.LoadDll.hFile);
    if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT)
      PrintDebugString(child.hProcess, event.u.DebugString);
    if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
      const EXCEPTION_DEBUG_INFO& exception = event.u.Exception;
      if (exception.ExceptionRecord.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        status = DBG_EXCEPTION_NOT_HANDLED;
        if (!exception.dwFirstChance) {
          secondChance = true;
          TerminateProcess(child.hProcess, 9);
        }
      }
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
      break;
  }
  Print("debugger_received", secondChance ? 1 : 0);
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
  if (command == "debug" && argc > 2)
    return CrashUnderDebugger(argv[2]);
  Print("process", GetCurrentProcessId());
  InstallCrashDumpFilter();
  if (command == "crash") {
    AccessViolation();
  } else if (command == "crash-thread") {
    const HANDLE thread = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
  } else if (command == "call-filter") {
    // The filter asked directly, with no fault: it writes a dump unless a debugger is attached.
    Print("filter_result", TopLevelExceptionFilter(nullptr));
    return 0;
  } else if (command == "dump-named") {
    // What the filter does without a debugger, here with one to receive the file's name.
    Print("thread", GetCurrentThreadId());
    Print("result", CreateMiniDump(platform::kNoDumpFile, nullptr));
    return 0;
  } else if (command == "crash-two-threads") {
    CrashTwoThreads();
  } else if (command == "dump-into" && argc > 2) {
    return DumpInto(argv[2]);
  } else {
    std::fprintf(stderr, "usage: crash_dump_win_check crash | crash-thread | crash-two-threads | call-filter | "
                         "dump-named | debug COMMAND | dump-into FILE\n");
    return 64;
  }
  return 3;  // not reached when the filter works
}
