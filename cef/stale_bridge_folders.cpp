#include "cef/stale_bridge_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cef/bridge_folder.h"

namespace cef_internal {

namespace {

// A folder is made a moment before its lock file; one without a lock file is stale only when it is
// clearly older than that moment.
constexpr qint64 kUnlockedGraceSeconds = 60;

bool isStale(int parent, const char* name, const struct stat& info) {
  const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0)
    return false;
  const int lock = ::openat(folder, BridgeFolder::kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(folder);
  if (lock < 0)
    return errno == ENOENT && info.st_mtime + kUnlockedGraceSeconds < QDateTime::currentSecsSinceEpoch();
  // Taken only when the client that made the folder has ended; it is removed before anyone could
  // want it again (its name is never made twice).
  const bool stale = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
  ::close(lock);
  return stale;
}

}  // namespace

int removeStaleBridgeFolders(const QString& parent, const QDeadlineTimer& budget) {
  DIR* listing = ::opendir(QFile::encodeName(parent).constData());
  if (!listing)
    return 0;
  const size_t prefixLength = strlen(BridgeFolder::kNamePrefix);
  int removed = 0;
  while (!budget.hasExpired()) {
    const dirent* entry = ::readdir(listing);
    if (!entry)
      break;
    if (strncmp(entry->d_name, BridgeFolder::kNamePrefix, prefixLength) != 0)
      continue;
    struct stat info;
    QString notPrivate;
    if (::fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !BridgeFolder::isPrivate(QFile::decodeName(entry->d_name), info, &notPrivate))
      continue;
    if (isStale(dirfd(listing), entry->d_name, info) &&
        QDir(QDir(parent).filePath(QFile::decodeName(entry->d_name))).removeRecursively())
      ++removed;
  }
  ::closedir(listing);
  return removed;
}

QThread* startStaleBridgeFolderRemoval(const QString& parent, int budgetMs) {
  QThread* thread = QThread::create([parent, budgetMs] {
    removeStaleBridgeFolders(parent, QDeadlineTimer(budgetMs));
  });
  thread->start(QThread::LowPriority);
  return thread;
}

}  // namespace cef_internal
