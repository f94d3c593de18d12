#include "platform/named_mutex.h"

#include "platform/own_lock_file_linux.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// The Windows named mutex "exists" while any process holds a handle to it. Here every process that
// opens the mutex keeps a shared (read) lock on byte 0 of a per-user lock file for its whole life.
// Open-file-description locks are released by the kernel when the process ends, however it ends,
// and O_CLOEXEC keeps them from passing into programs the process starts.
namespace platform {
namespace {

// The lock file: in the user's runtime folder, or in /tmp with the user id in its name when there is
// no runtime folder or it cannot be used. Never followed through a symbolic link.
int OpenLockFile(const char* name) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && *runtimeDir) {
    const int fd = OpenOwnLockFile((std::string(runtimeDir) + "/" + name + ".lock").c_str());
    if (fd >= 0)
      return fd;
  }
  return OpenOwnLockFile((std::string("/tmp/") + name + "-" + std::to_string(geteuid()) + ".lock").c_str());
}

// Returns 0 when the lock on byte 0 is taken, otherwise the error.
int TryLock(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}

bool HeldByOthers(int error) { return error == EAGAIN || error == EACCES; }

}  // namespace

bool OpenNamedMutexAlreadyExists(const char* name) {
  const int fd = OpenLockFile(name);
  if (fd < 0)
    return false;  // like a mutex that cannot be created: this process counts as the first

  // Nobody else holds any lock: this process is the first. The write lock is then turned into a
  // read lock in one step (record locks change type atomically), so no later process slips in.
  const int error = TryLock(fd, F_WRLCK);
  if (error == 0) {
    TryLock(fd, F_RDLCK);
    return false;
  }
  if (!HeldByOthers(error)) {
    close(fd);
    return false;  // the file takes no locks at all
  }

  // Somebody is alive. Join the readers; a first process holds its write lock only for the moment
  // between two calls, so wait for it briefly, and never let a stuck one stop this process starting.
  const struct timespec pause = {0, 1000000};  // 1 ms
  for (int attempt = 0; attempt < 1000 && HeldByOthers(TryLock(fd, F_RDLCK)); ++attempt)
    nanosleep(&pause, nullptr);
  return true;
}

}  // namespace platform
