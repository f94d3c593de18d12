#include "platform/termination_requests.h"

// Windows ends a session through window messages (WM_QUERYENDSESSION, WM_ENDSESSION), which Qt
// already turns into closing the application's windows: there is nothing more to watch.
namespace platform {

void WatchTerminationRequests(QObject*, std::function<void(int request)>) {}

}  // namespace platform
