#include "platform/termination_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

// A signal handler may only make async-signal-safe calls: it writes the signal's number into one end
// of a socket pair, and a notifier on the other end hands it to the event loop.
namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

int g_writeEnd = -1;

void OnSignal(int signal) {
  const int savedErrno = errno;
  const char number = char(signal);
  // Non-blocking: with the pair full, requests are already waiting to be read.
  (void)!write(g_writeEnd, &number, 1);
  errno = savedErrno;
}

}  // namespace

void WatchTerminationRequests(QObject* context, std::function<void(int request)> onRequest) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
    return;  // the signals keep their default action: the process ends at once
  g_writeEnd = ends[0];
  const int readEnd = ends[1];

  auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readEnd, onRequest] {
    char numbers[16];
    ssize_t count;
    while ((count = read(readEnd, numbers, sizeof numbers)) > 0) {
      for (ssize_t i = 0; i < count; ++i)
        onRequest(numbers[i]);
    }
  });

  struct sigaction action = {};
  action.sa_handler = &OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals)
    sigaction(signal, &action, nullptr);
}

}  // namespace platform
