#pragma once

namespace platform {

// Opens the lock file at `path` (created readable and writable by its owner only when missing),
// never through a symbolic link. Returns the descriptor, or -1 unless it is a plain file of this
// user: a file that another user placed there first (/tmp is shared) is never used, since its owner
// could hold the lock for ever or read who runs the program.
int OpenOwnLockFile(const char* path);

}  // namespace platform
