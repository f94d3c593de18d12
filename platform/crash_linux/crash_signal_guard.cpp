#include "platform/crash_linux/crash_signal_guard.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>

// The browser engine's sub-processes run our main, which installs the crash handler, and then hand
// the process to the engine, whose start-up resets the crash signals to their default action (it
// clears whatever the parent process may have left behind). That would leave renderer crashes
// without a dump. The executable's own sigaction below takes precedence over the C library's for
// every library of the process; once the crash handler is installed it turns such resets of the
// crash signals into no-ops. Real handlers that anybody installs still replace ours.
namespace platform {
namespace {

using SigactionFunction = int (*)(int, const struct sigaction*, struct sigaction*);

std::atomic<SigactionFunction> g_systemSigaction{nullptr};
std::atomic<bool> g_guarded{false};

bool IsCrashSignal(int signal) {
  return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

// A null handler is the default action, whichever member of the handler union was set.
bool ResetsToDefault(const struct sigaction* action) { return action && action->sa_handler == SIG_DFL; }

}  // namespace

int SystemSigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  SigactionFunction function = g_systemSigaction.load();
  if (!function) {
    function = reinterpret_cast<SigactionFunction>(dlsym(RTLD_NEXT, "sigaction"));
    if (!function) {
      errno = ENOSYS;
      return -1;
    }
    g_systemSigaction.store(function);
  }
  return function(signal, action, old);
}

void GuardCrashSignals() {
  SystemSigaction(SIGSEGV, nullptr, nullptr);  // looks the C library's function up outside any crash
  g_guarded.store(true);
}

}  // namespace platform

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) noexcept {
  if (platform::g_guarded.load() && platform::IsCrashSignal(signal) && platform::ResetsToDefault(action))
    return platform::SystemSigaction(signal, nullptr, old);
  return platform::SystemSigaction(signal, action, old);
}
