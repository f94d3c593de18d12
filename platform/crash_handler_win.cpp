#include "platform/crash_handler.h"

#include <windows.h>
// dbghelp.h needs the types of windows.h first.
#include <dbghelp.h>

#include <atomic>

#include "platform/crash_info_win.h"

namespace platform {
namespace {

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE process, DWORD processId, HANDLE file,
                                                MINIDUMP_TYPE type,
                                                PMINIDUMP_EXCEPTION_INFORMATION exception,
                                                PMINIDUMP_USER_STREAM_INFORMATION userStreams,
                                                PMINIDUMP_CALLBACK_INFORMATION callback);

std::atomic<CrashFilter> g_filter{nullptr};

constexpr ULONG kStackReserveForFilter = 64 * 1024;

LONG WINAPI ForwardToCrashFilter(EXCEPTION_POINTERS* exception) {
  const CrashFilter filter = g_filter.load();
  if (!filter)
    return EXCEPTION_CONTINUE_SEARCH;
  CrashInfo info;
  info.exception = exception;
  // Anything but "continue search" ends the process quietly: a crashed process never resumes.
  return filter(&info) == kCrashContinueSearch ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

HANDLE ToHandle(DumpFile file) { return reinterpret_cast<HANDLE>(file); }

// Copies plain ASCII into a wide buffer without allocating; false when it does not fit.
template <size_t N>
bool Widen(const char* text, wchar_t (&wide)[N]) {
  size_t i = 0;
  for (; text[i]; ++i) {
    if (i + 1 >= N)
      return false;
    wide[i] = static_cast<unsigned char>(text[i]);
  }
  wide[i] = L'\0';
  return true;
}

}  // namespace

void InstallCrashHandler(CrashFilter filter) {
  g_filter.store(filter);
  // A stack overflow leaves the faulting thread only the guard page to run the filter on, too
  // little for loading DbgHelp and writing a dump: keep more in reserve on the installing thread.
  ULONG reserve = kStackReserveForFilter;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(ForwardToCrashFilter);
}

bool DebuggerAttached() { return IsDebuggerPresent() != FALSE; }

CrashTime CrashLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  CrashTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  return time;
}

long CrashProcessId() { return static_cast<long>(GetCurrentProcessId()); }

long CrashThreadId() { return static_cast<long>(GetCurrentThreadId()); }

bool IsValidDumpFile(DumpFile file) { return file != kNoDumpFile && file != 0; }

DumpFile CreateDumpFile(const char* name, bool* nameTaken) {
  if (nameTaken)
    *nameTaken = false;
  wchar_t wideName[MAX_PATH];
  if (!Widen(name, wideName))
    return kNoDumpFile;
  const HANDLE file = CreateFileW(wideName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (nameTaken)
      *nameTaken = GetLastError() == ERROR_FILE_EXISTS;
    return kNoDumpFile;
  }
  return reinterpret_cast<DumpFile>(file);
}

void CloseDumpFile(DumpFile file) {
  if (IsValidDumpFile(file))
    CloseHandle(ToHandle(file));
}

void DebugOutput(const char* text) {
  // Fixed buffer, no allocation: long texts go out in pieces.
  wchar_t piece[256];
  while (*text) {
    size_t n = 0;
    for (; n + 1 < sizeof(piece) / sizeof(piece[0]) && text[n]; ++n)
      piece[n] = static_cast<unsigned char>(text[n]);
    piece[n] = L'\0';
    OutputDebugStringW(piece);
    text += n;
  }
}

// DbgHelp is loaded when a dump is about to be written, so the program has no load-time
// dependency on it.
MiniDumpWriter::MiniDumpWriter() {
  const HMODULE library = LoadLibraryW(L"DbgHelp.dll");
  if (!library)
    return;
  m_library = library;
  m_writeFunction = reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump"));
}

MiniDumpWriter::~MiniDumpWriter() {
  if (m_library)
    FreeLibrary(static_cast<HMODULE>(m_library));
}

bool MiniDumpWriter::available() const { return m_writeFunction != nullptr; }

bool MiniDumpWriter::write(DumpFile file, const CrashInfo* info) const {
  if (!available() || !IsValidDumpFile(file))
    return false;
  const auto writeDump = reinterpret_cast<MiniDumpWriteDumpFunction>(m_writeFunction);
  MINIDUMP_EXCEPTION_INFORMATION exception = {};
  exception.ThreadId = GetCurrentThreadId();
  exception.ExceptionPointers = info ? info->exception : nullptr;
  exception.ClientPointers = FALSE;
  const bool withException = info && info->exception;
  return writeDump(GetCurrentProcess(), GetCurrentProcessId(), ToHandle(file), MiniDumpWithDataSegs,
                   withException ? &exception : nullptr, nullptr, nullptr) != FALSE;
}

}  // namespace platform
