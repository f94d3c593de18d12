// A program that installs the crash dump filter the way the client does and then crashes in the way
// its first argument names. Used by tst_crash_dump and the crash dump benchmark.
//
// Before crashing it prints "crashing thread <id>" (the system's id of the crashing thread); the
// mode "wait" prints "ready" and waits for a signal from outside.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QHash>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/crash_dump.h"

namespace {

// Written without stdio, whose lock another crashing thread may hold.
void AnnounceCrash() {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "crashing thread %ld\n",
                                   static_cast<long>(syscall(SYS_gettid)));
  if (write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) != length)
    std::exit(3);
}

__attribute__((noinline)) void CrashByNullWrite() {
  AnnounceCrash();
  volatile int* volatile address = nullptr;
  *address = 1;
}

__attribute__((noinline)) void CrashByAbort() {
  AnnounceCrash();
  std::abort();
}

__attribute__((noinline)) int CrashByDivision(int dividend) {
  AnnounceCrash();
  volatile int divisor = 0;
  return dividend / divisor;
}

__attribute__((noinline)) void CrashByIllegalInstruction() {
  AnnounceCrash();
  __builtin_trap();
}

// Touches a page of a file mapping after the file was cut shorter than the page.
__attribute__((noinline)) void CrashByBusError() {
  const int fd = memfd_create("bus-error", 0);
  if (fd < 0 || ftruncate(fd, 4096) != 0)
    std::exit(3);
  auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (page == MAP_FAILED || ftruncate(fd, 0) != 0)
    std::exit(3);
  AnnounceCrash();
  page[0] = 1;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int CrashByStackOverflow(int depth) {
  volatile char frame[512];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return CrashByStackOverflow(depth + 1) + frame[(depth + 1) % sizeof frame];
}
#pragma GCC diagnostic pop

void OverflowStack() {
  AnnounceCrash();
  std::exit(CrashByStackOverflow(0));
}

__attribute__((noinline)) void CrashOnWorkerThread() {
  CrashByNullWrite();
  asm volatile("");  // not a tail call: this frame stays on the stack
}

// Makes standard error a full pipe: whoever writes to it next blocks until DrainStandardError runs.
int BlockStandardError() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0 || dup2(ends[1], STDERR_FILENO) < 0)
    std::exit(3);
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  const char filler[512] = {};
  while (write(STDERR_FILENO, filler, sizeof filler) > 0) {
  }
  fcntl(STDERR_FILENO, F_SETFL, flags);
  return ends[0];
}

// Empties the pipe behind standard error, forever.
[[noreturn]] void DrainStandardError(int pipe) {
  char buffer[4096];
  for (;;) {
    if (read(pipe, buffer, sizeof buffer) <= 0)
      std::exit(3);
  }
}

// One thread faults. Its dump writer names the new dump on standard error, a full pipe, and waits
// there. A second thread faults as soon as the dump file exists; 200 ms later, ample time for the
// second thread to reach its own handler, the pipe is drained and the first dump completes.
void CrashWhileDumpIsWritten() {
  const int pipe = BlockStandardError();
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, ".", IN_CREATE) < 0)
    std::exit(3);
  static std::atomic<bool> secondCrashing{false};
  std::thread second([watch] {
    char event[sizeof(inotify_event) + 256];
    if (read(watch, event, sizeof event) <= 0)
      std::exit(3);
    secondCrashing = true;
    CrashOnWorkerThread();
  });
  std::thread drain([pipe] {
    while (!secondCrashing)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    DrainStandardError(pipe);
  });
  std::thread(CrashOnWorkerThread).join();
  second.join();
  drain.join();
}

// Resets the crash signals to their default action through the process's global symbol lookup, as
// the browser engine's sub-process start-up does from its library, then crashes.
__attribute__((noinline)) void CrashAfterSignalReset() {
  using SigactionFunction = int (*)(int, const struct sigaction*, struct sigaction*);
  const auto libraryView = reinterpret_cast<SigactionFunction>(dlsym(RTLD_DEFAULT, "sigaction"));
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
    if (!libraryView || libraryView(signal, &defaultAction, nullptr) != 0)
      std::exit(3);
  CrashByNullWrite();
}

__attribute__((noinline)) void WaitForExternalSignal() {
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;)
    pause();
}

}  // namespace

int main(int argc, char* argv[]) {
  // The test machine's core dumps would only slow the crash down.
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);

  QApplication application(argc, argv);
  InstallCrashDumpFilter();

  const QString mode = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
  const QHash<QString, std::function<void()>> crashes = {
      {"null-write", CrashByNullWrite},
      {"abort", CrashByAbort},
      {"divide", [argc] { std::exit(CrashByDivision(argc)); }},
      {"illegal-instruction", CrashByIllegalInstruction},
      {"bus-error", CrashByBusError},
      {"stack-overflow", OverflowStack},
      {"thread", [] { std::thread(CrashOnWorkerThread).join(); }},
      {"thread-stack-overflow", [] { std::thread(OverflowStack).join(); }},
      {"crash-while-writing", CrashWhileDumpIsWritten},
      {"after-signal-reset", CrashAfterSignalReset},
      {"wait", WaitForExternalSignal},
  };
  if (const auto crash = crashes.value(mode))
    crash();
  std::fprintf(stderr, "unknown or survived mode '%s'\n", qPrintable(mode));
  return 2;
}
