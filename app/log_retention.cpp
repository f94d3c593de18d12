/*
 * Removes this user's old log files from the logger's folder on a pool thread.
 * RemoveOldLogsInBackground reads the folder and the shell channel's file path on the calling
 * thread and passes copies to RemoveOldLogs. RemoveOldLogs treats that file's owner as this user,
 * takes group and other access away from the folder when this user owns it, and then deletes the
 * matching files that are past the age limit.
 */
#include "app/log_retention.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <string>

#include "app/logger.h"

namespace {

void RemoveOldLogs(const QString& folder, const QString& ownFile) {
  // A file counts as this user's when it has the owner of the file this process writes itself.
  const QFileInfo own(ownFile);
  // With no folder, or no shell file yet, there is no owner to compare against, so nothing is
  // removed.
  if (folder.isEmpty() || !own.exists())
    return;

  const QFile::Permissions othersMayEnter = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  const QFileInfo folderInfo(folder);
  if (folderInfo.ownerId() == own.ownerId() && (folderInfo.permissions() & othersMayEnter))
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // "debug_x.txt" matches; "debug_x.txt.bak" and "trace_x.txt" do not.
  static const QRegularExpression logName(R"(^(shell|debug|error)_.*\.txt$)");
  const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-kLogRetentionDays);
  int removed = 0;
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
    // The checks run left to right, so remove is tried only on files that pass all three, and a
    // failed remove is not counted.
    if (logName.match(file.fileName()).hasMatch() && file.ownerId() == own.ownerId() &&
        file.lastModified().toUTC() < oldest && QFile::remove(file.filePath()))
      ++removed;
  }
  if (removed > 0)
    Logger::instance()->shell("Removed " + std::to_string(removed) + " log files older than " +
                              std::to_string(kLogRetentionDays) + " days");
}

}  // namespace

void RemoveOldLogsInBackground() {
  const QString folder = Logger::instance()->logFolder();
  const QString ownFile = folder + "/" + Logger::instance()->shellFileName();
  // The application object waits for the pool's work before it goes.
  QThreadPool::globalInstance()->start([folder, ownFile] { RemoveOldLogs(folder, ownFile); });
}
