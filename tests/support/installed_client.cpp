/*
 * Builds an installed-looking client folder inside a temporary directory, either by copying an
 * executable and writing its start address and version, or by running an installer with a private
 * XDG_DATA_HOME. Both the folder and the home directory are removed when the object goes.
 */
#include "tests/support/installed_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

// QTemporaryDir replaces the trailing XXXXXX with a unique suffix.
InstalledClient::InstalledClient()
    : m_dir(QDir::temp().filePath("quillmere-app-XXXXXX")),
      m_home(QDir::temp().filePath("quillmere-home-XXXXXX")) {}

QString InstalledClient::BuiltExecutable() {
  return QStringLiteral(QUILLMERE_BIN_DIR) + "/quillmere";
}

QString InstalledClient::executable() const { return m_dir.filePath(m_name); }

static bool WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The start address is HTML-escaped, so an & or a quote in the url cannot break the XML attribute.
static bool WriteStartAddress(const QString& path, const QString& startUrl) {
  return WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <name url=\"" +
                             startUrl.toHtmlEscaped().toUtf8() + "\"/>\n</root>\n");
}

bool InstalledClient::install(const QString& startUrl, const QString& version,
                              const QString& executable) {
  if (!m_dir.isValid()) return false;
  m_name = QFileInfo(executable).fileName();
  // QFile::copy does not overwrite an existing file, so a copy from an earlier install is removed
  // first.
  QFile::remove(this->executable());
  if (!QFile::copy(executable, this->executable())) return false;
  if (!WriteStartAddress(path("ConfigureFile.xml"), startUrl)) return false;
  // Removed before the write, so an empty version leaves no Config.db at all.
  QFile::remove(path("Config.db"));
  return version.isEmpty() || WriteFile(path("Config.db"), "[Item]\nVersion=" + version.toUtf8() + "\n");
}

bool InstalledClient::installWith(const QString& installer, const QString& startUrl, QString* errors) {
  if (!m_dir.isValid() || !m_home.isValid()) return false;
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", dataHome());
  process.setProcessEnvironment(environment);
  process.start(installer, {"--prefix", dir()});
  const bool finished = process.waitForFinished(60000);
  *errors = QString::fromUtf8(process.readAllStandardError());
  if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return false;
  m_name = "quillmere";
  return WriteStartAddress(path("ConfigureFile.xml"), startUrl);
}

QString InstalledClient::shellLog() const {
  QString text;
  const QDir logs(path("ZULLog"));
  // Sorted by modification time, then reversed, so the oldest log comes first. A missing log
  // folder gives empty text.
  for (const QFileInfo& file : logs.entryInfoList({"shell_*.txt"}, QDir::Files, QDir::Time | QDir::Reversed)) {
    QFile f(file.filePath());
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
  }
  return text;
}

}  // namespace testsupport
