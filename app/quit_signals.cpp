#include "app/quit_signals.h"

#include <QCoreApplication>
#include <string>

#include "app/logger.h"
#include "platform/termination_requests.h"

void QuitOnTerminationRequests() {
  platform::WatchTerminationRequests(QCoreApplication::instance(), [](int request) {
    Logger::instance()->shell("Asked to end by the system (signal " + std::to_string(request) +
                              "): quitting as when the window is closed");
    // Ends every loop that runs now, a modal dialog's included.
    QCoreApplication::quit();
  });
}
