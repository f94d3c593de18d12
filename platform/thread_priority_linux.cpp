#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The nice value of a thread that yields: ten steps below normal gives a busy normal thread about
// ten times its share of a processor, and still a share beside other background programs.
constexpr int kBackgroundNice = 10;

}  // namespace

// On Linux a nice value belongs to each thread (addressed by its thread id).
void LowerCurrentThreadPriority() {
  const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
  if (getpriority(PRIO_PROCESS, thread) < kBackgroundNice)
    setpriority(PRIO_PROCESS, thread, kBackgroundNice);
}

}  // namespace platform
