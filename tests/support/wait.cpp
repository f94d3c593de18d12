/*
 * Polls a condition between short runs of a local event loop, so this thread's sockets and child
 * processes make progress while a test waits; Pause is the same loop with a condition that never
 * holds.
 */
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (true) {
    if (done()) return true;
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    // Each spin lasts pollMs but never runs past the deadline and never less than 1 ms: with
    // pollMs 20 and 7 ms left it sleeps 7 ms.
    QTimer::singleShot(qMin<qint64>(pollMs, qMax<qint64>(1, deadline.remainingTime())), &loop,
                       &QEventLoop::quit);
    loop.exec();
  }
}

void Pause(int ms) {
  WaitUntil([] { return false; }, ms);
}

}  // namespace testsupport
