#include "platform/crash_linux/signal_stack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace platform {
namespace {

// Room for the kernel's signal frame (which grows with the processor's register file) and the crash
// handler, which keeps its buffers outside the stack.
constexpr std::size_t kMinimumStackSize = 64 * 1024;

struct SignalStack {
  void* mapping = nullptr;
  std::size_t mappingSize = 0;
};

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t StackSize() {
  std::size_t size = kMinimumStackSize;
  const long systemMinimum = sysconf(_SC_SIGSTKSZ);
  if (systemMinimum > 0 && size < 4 * static_cast<std::size_t>(systemMinimum))
    size = 4 * static_cast<std::size_t>(systemMinimum);
  const std::size_t page = PageSize();
  return (size + page - 1) / page * page;
}

SignalStack MakeSignalStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
    return {};
  const std::size_t page = PageSize();
  const std::size_t size = StackSize();
  void* mapping = mmap(nullptr, page + size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED)
    return {};
  // A guard page below, so that a handler overrunning its stack faults instead of writing elsewhere.
  mprotect(mapping, page, PROT_NONE);
  stack_t stack = {};
  stack.ss_sp = static_cast<char*>(mapping) + page;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(mapping, page + size);
    return {};
  }
  return {mapping, page + size};
}

void ReleaseSignalStack(const SignalStack& stack) {
  if (!stack.mapping)
    return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 &&
      current.ss_sp == static_cast<char*>(stack.mapping) + PageSize()) {
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  munmap(stack.mapping, stack.mappingSize);
}

// Holds the thread's signal stack while its start routine runs; also released when the thread
// ends through pthread_exit or cancellation, which unwind the thread's frames.
class ScopedSignalStack {
 public:
  ScopedSignalStack() : m_stack(MakeSignalStack()) {}
  ~ScopedSignalStack() { ReleaseSignalStack(m_stack); }
  ScopedSignalStack(const ScopedSignalStack&) = delete;
  ScopedSignalStack& operator=(const ScopedSignalStack&) = delete;

 private:
  SignalStack m_stack;
};

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

void* RunWithSignalStack(void* startPointer) {
  const ThreadStart start = *static_cast<ThreadStart*>(startPointer);
  delete static_cast<ThreadStart*>(startPointer);
  ScopedSignalStack signalStack;
  return start.routine(start.argument);
}

}  // namespace

void EnsureSignalStack() {
  // The calling thread keeps this stack for its whole life (it is the main thread or a thread the
  // program does not own).
  MakeSignalStack();
}

}  // namespace platform

// An alternate signal stack belongs to one thread, and a new thread starts without one. Every thread
// of the process, including those that Qt and the browser engine start inside their libraries, is
// started through pthread_create; the executable's own definition below takes precedence over the C
// library's for all of them (the dynamic linker looks in the executable first), wraps the start
// routine so that the thread sets up its signal stack first, and hands on to the C library.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) noexcept {
  using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto systemCreate =
      reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
  if (!systemCreate)
    return EAGAIN;
  auto* start = new (std::nothrow) platform::ThreadStart{routine, argument};
  if (!start)
    return EAGAIN;
  const int result = systemCreate(thread, attributes, &platform::RunWithSignalStack, start);
  if (result != 0)
    delete start;
  return result;
}
