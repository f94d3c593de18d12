#pragma once
// A per-user named mutex whose only use is telling whether another living process opened it first.
// The handle stays open until the process ends; it is never inherited by programs the process starts.
namespace platform {

// Opens (creating when needed) the named mutex `name` for the life of the process.
// Returns true when another process still alive had it open already; false when this process is the
// first, and also when the mutex could not be made at all.
bool OpenNamedMutexAlreadyExists(const char* name);

}  // namespace platform
