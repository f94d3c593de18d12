#pragma once

namespace platform {

// Makes the calling thread give way to the process's other threads and to ordinary programs, for
// work that nothing waits for yet. An unprivileged process cannot undo it: call it only on threads
// of their own, never on shared pool threads.
void LowerCurrentThreadPriority();

}  // namespace platform
