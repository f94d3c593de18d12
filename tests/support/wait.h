#pragma once
#include <functional>

namespace testsupport {

// Runs the event loop until `done` returns true or `timeoutMs` have passed; returns the last result.
// Sockets, servers and child processes of this thread keep working while it waits.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs = 20);

// Runs the event loop for `ms` milliseconds.
void Pause(int ms);

}  // namespace testsupport
