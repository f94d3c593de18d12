/*
 * Builds the update file paths from the executable's folder, the part and record names extending
 * the installer's, and passes log lines to the shared logger.
 */
#include "update/update_files.h"

#include <QCoreApplication>

#include "app/logger.h"
#include "platform/narrow_text.h"

QString InstallerPath() { return QCoreApplication::applicationDirPath() + "/ZULsetup.exe"; }

QString InstallerPartPath() { return InstallerPath() + ".part"; }

QString InstallerPartRecordPath() { return InstallerPath() + ".part.json"; }

void LogUpdate(const QString& text) {
  Logger::instance()->shell(platform::ToNarrow(text).toStdString());
}
