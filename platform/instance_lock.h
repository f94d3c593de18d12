#pragma once
#include <QString>

// Where this user's processes meet, and a lock that tells one process of a kind from the others.
namespace platform {

// A folder that only this user can enter, for meeting points of this user's processes (Linux:
// $XDG_RUNTIME_DIR, else /tmp/quillmere-<uid>, made 0700 when missing; either only while it is a
// folder of this user that nobody else may enter). Empty when there is none to trust.
QString PrivateRuntimeFolder();

// Takes the lock file at `path` (created when missing) for the rest of the process's life. True
// when this process has it; false when another living process holds it, or when the file is not a
// plain file of this user. The kernel lets the lock go when the process
// ends, however it ends; programs the process starts never inherit it.
bool TakeLifetimeLock(const QString& path);

}  // namespace platform
