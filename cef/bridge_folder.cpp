/*
 * Creates the per-process endpoint folder, holds an exclusive lock on a file inside it, and
 * exports the folder's path to the environment; a renderer reads that path back with inherited.
 * isPrivate checks a path's type, owner and permission bits. It is used both to choose the parent
 * folder and to accept an inherited one. The two endpoint functions build socket paths inside a
 * given folder.
 */
#include "cef/bridge_folder.h"

#include <QDir>
#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cef_internal {

const char BridgeFolder::kNamePrefix[] = "quillmere-bridge-";
const char BridgeFolder::kVariable[] = "QUILLMERE_BRIDGE_FOLDER";
const char BridgeFolder::kLockName[] = "lock";

BridgeFolder::BridgeFolder() {
  QByteArray name = QFile::encodeName(QDir(parent()).filePath(QString::fromLatin1(kNamePrefix) + "XXXXXX"));
  // mkdtemp replaces the six X's with random characters and creates the folder with mode 0700; on
  // failure m_path stays empty.
  if (!::mkdtemp(name.data())) {
    m_why = QStringLiteral("cannot make a folder in %1: %2").arg(parent(), QString::fromLocal8Bit(strerror(errno)));
    return;
  }
  m_path = QFile::decodeName(name);
  // Not inherited: renderers must not keep the folder looking alive after the browser has gone.
  m_lock = ::open(QFile::encodeName(QDir(m_path).filePath(kLockName)).constData(),
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  // O_EXCL and O_NOFOLLOW refuse an existing file or link; LOCK_NB makes flock fail at once
  // instead of waiting when another holder has the lock.
  if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0)
    m_why = QStringLiteral("cannot lock %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno)));
  // The encoded bytes are exported as they are, and inherited decodes them back with decodeName.
  qputenv(kVariable, name);
}

BridgeFolder::~BridgeFolder() {
  if (!m_path.isEmpty())
    QDir(m_path).removeRecursively();
  // Closed after the removal, so the lock is held while the folder is being removed.
  if (m_lock >= 0)
    ::close(m_lock);
}

QString BridgeFolder::parent() {
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  QString unused;
  // Example: a runtime folder with mode 0755 has group and other bits set, so the temporary folder
  // is used instead; `unused` discards the reason.
  if (!runtime.isEmpty() && isPrivate(runtime, &unused))
    return runtime;
  return QDir::tempPath();
}

QString BridgeFolder::inherited(QString* why) {
  const QString folder = QFile::decodeName(qgetenv(kVariable));
  if (folder.isEmpty()) {
    *why = QStringLiteral("no endpoint folder was handed down (%1 is not set)").arg(QString::fromLatin1(kVariable));
    return QString();
  }
  return isPrivate(folder, why) ? folder : QString();
}

bool BridgeFolder::isPrivate(const QString& path, QString* why) {
  struct stat info;
  // lstat does not follow links, so a link to a private folder is refused as not a directory.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    *why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  return isPrivate(path, info, why);
}

bool BridgeFolder::isPrivate(const QString& path, const struct stat& info, QString* why) {
  // The checks run in order and the first failure gives the reason. Example: mode 040750 gives
  // st_mode & 077 = 050, so it fails, and the message shows 0750 as four zero-padded octal digits.
  if (!S_ISDIR(info.st_mode))
    *why = QStringLiteral("%1 is not a directory").arg(path);
  else if (info.st_uid != ::geteuid())
    *why = QStringLiteral("%1 belongs to user %2, not to this user (%3)").arg(path).arg(info.st_uid).arg(::geteuid());
  else if (info.st_mode & (S_IRWXG | S_IRWXO))
    *why = QStringLiteral("%1 is open to other users (mode %2)").arg(path).arg(info.st_mode & 0777, 4, 8, QLatin1Char('0'));
  else
    return true;
  return false;
}

QString BridgeFolder::browserEndpoint(const QString& folder) { return QDir(folder).filePath(QStringLiteral("browser")); }

QString BridgeFolder::rendererEndpoint(const QString& folder, qint64 pid) {
  // Example: pid 4321 gives renderer-4321 inside the folder.
  return QDir(folder).filePath(QStringLiteral("renderer-%1").arg(pid));
}

}  // namespace cef_internal
