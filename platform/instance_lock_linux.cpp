#include "platform/instance_lock.h"

#include "platform/own_lock_file_linux.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstdlib>

namespace platform {
namespace {

// A folder of this user, not a link, that no one else may enter or change.
bool IsPrivateFolder(const QByteArray& path) {
  struct stat status;
  return lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & 077) == 0;
}

}  // namespace

QString PrivateRuntimeFolder() {
  const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
  if (!runtimeDir.isEmpty() && IsPrivateFolder(runtimeDir))
    return QFile::decodeName(runtimeDir);
  // /tmp is shared: the folder may have been made by someone else first, then it is not used.
  const QByteArray fallback = "/tmp/quillmere-" + QByteArray::number(geteuid());
  mkdir(fallback.constData(), 0700);
  return IsPrivateFolder(fallback) ? QFile::decodeName(fallback) : QString();
}

int OpenOwnLockFile(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0)
    return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool TakeLifetimeLock(const QString& path) {
  const int fd = OpenOwnLockFile(QFile::encodeName(path).constData());
  if (fd < 0)
    return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open, and with it the lock, while the process lives
}

}  // namespace platform
