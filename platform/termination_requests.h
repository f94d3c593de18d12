#pragma once
#include <functional>

class QObject;

// Requests from the system to end the process: logout, shutdown, `kill`.
namespace platform {

// From now on, calls `onRequest` from the calling thread's event loop each time the system asks the
// process to end, instead of ending it at once (Linux: SIGTERM and SIGHUP; the argument is the
// signal's number). The watch lives as long as `context`. Call once, on the main thread, after the
// libraries that reset signal handlers at start-up have started.
void WatchTerminationRequests(QObject* context, std::function<void(int request)> onRequest);

}  // namespace platform
