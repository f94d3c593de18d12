#include "tests/support/installed_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

InstalledClient::InstalledClient() : m_dir(QDir::temp().filePath("quillmere-app-XXXXXX")) {}

QString InstalledClient::BuiltExecutable() {
  return QStringLiteral(QUILLMERE_BIN_DIR) + "/quillmere";
}

QString InstalledClient::executable() const { return m_dir.filePath(m_name); }

static bool WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

bool InstalledClient::install(const QString& startUrl, const QString& version,
                              const QString& executable) {
  if (!m_dir.isValid()) return false;
  m_name = QFileInfo(executable).fileName();
  QFile::remove(this->executable());
  if (!QFile::copy(executable, this->executable())) return false;
  const QString url = startUrl.toHtmlEscaped();
  if (!WriteFile(path("ConfigureFile.xml"),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <name url=\"" + url.toUtf8() +
                     "\"/>\n</root>\n"))
    return false;
  QFile::remove(path("Config.db"));
  return version.isEmpty() || WriteFile(path("Config.db"), "[Item]\nVersion=" + version.toUtf8() + "\n");
}

QString InstalledClient::shellLog() const {
  QString text;
  const QDir logs(path("ZULLog"));
  for (const QFileInfo& file : logs.entryInfoList({"shell_*.txt"}, QDir::Files, QDir::Time | QDir::Reversed)) {
    QFile f(file.filePath());
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
  }
  return text;
}

}  // namespace testsupport
