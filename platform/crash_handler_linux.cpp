#include "platform/crash_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/crash_info_linux.h"
#include "platform/crash_linux/crash_clock.h"
#include "platform/crash_linux/crash_signal_guard.h"
#include "platform/crash_linux/signal_stack.h"

// Faults arrive as signals. The handler runs on the thread's alternate signal stack and uses only
// async-signal-safe calls. After the filter, the signal's default action is restored and the signal
// sent again to the faulting thread; it stays blocked until the handler returns, so it is delivered
// with the faulting thread's registers restored: the process dies of that signal and a debugger
// sees it at the faulting instruction.
namespace platform {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::atomic<CrashFilter> g_filter{nullptr};

void OnCrashSignal(int signal, siginfo_t* siginfo, void* context) {
  CrashInfo info;
  info.signal = signal;
  info.siginfo = siginfo;
  info.context = static_cast<ucontext_t*>(context);
  if (const CrashFilter filter = g_filter.load())
    filter(&info);

  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  SystemSigaction(signal, &defaultAction, nullptr);
  syscall(SYS_tgkill, getpid(), CrashThreadId(), signal);
}

void WriteAll(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

void InstallCrashHandler(CrashFilter filter) {
  g_filter.store(filter);
  PrepareCrashClock();
  PrepareMiniDumpWriter();
  EnsureSignalStack();

  struct sigaction action = {};
  action.sa_sigaction = &OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A second fault of the same thread inside the handler is not caught again: the kernel then
  // applies the default action at once.
  sigemptyset(&action.sa_mask);
  for (const int signal : kCrashSignals)
    sigaddset(&action.sa_mask, signal);
  for (const int signal : kCrashSignals)
    SystemSigaction(signal, &action, nullptr);
  GuardCrashSignals();
}

bool DebuggerAttached() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char status[2048];
  std::size_t length = 0;
  for (;;) {
    const ssize_t count = read(fd, status + length, sizeof status - 1 - length);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      break;
    length += static_cast<std::size_t>(count);
  }
  close(fd);
  status[length] = 0;
  static const char kTracer[] = "\nTracerPid:";
  const char* field = strstr(status, kTracer);
  if (!field)
    return false;
  field += sizeof kTracer - 1;
  while (*field == ' ' || *field == '\t')
    ++field;
  return *field >= '1' && *field <= '9';
}

long CrashProcessId() { return static_cast<long>(getpid()); }

long CrashThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

bool IsValidDumpFile(DumpFile file) { return file >= 0; }

DumpFile CreateDumpFile(const char* name, bool* nameTaken) {
  // Only the owner may read it: the dump holds the process's memory. O_EXCL also refuses a link.
  const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (nameTaken)
    *nameTaken = fd < 0 && errno == EEXIST;
  return fd < 0 ? kNoDumpFile : fd;
}

void CloseDumpFile(DumpFile file) {
  if (IsValidDumpFile(file))
    close(static_cast<int>(file));
}

void DebugOutput(const char* text) {
  WriteAll(STDERR_FILENO, text, strlen(text));
  WriteAll(STDERR_FILENO, "\n", 1);
}

}  // namespace platform
