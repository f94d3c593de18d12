#include "platform/named_mutex.h"

#include <fcntl.h>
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

std::string LockFilePath(const char* name) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && *runtimeDir)
    return std::string(runtimeDir) + "/" + name + ".lock";
  return "/tmp/" + std::string(name) + "-" + std::to_string(getuid()) + ".lock";
}

bool SetLock(int fd, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

bool OpenNamedMutexAlreadyExists(const char* name) {
  const std::string path = LockFilePath(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return false;
  // Nobody else holds any lock: this process is the first. The write lock is then turned into a
  // read lock in one step (record locks change type atomically), so no later process slips in.
  if (SetLock(fd, F_WRLCK, false)) {
    SetLock(fd, F_RDLCK, false);
    return false;
  }
  // Somebody is alive. Join the readers; wait only for a first process in its brief write-lock step.
  SetLock(fd, F_RDLCK, true);
  return true;
}

}  // namespace platform
