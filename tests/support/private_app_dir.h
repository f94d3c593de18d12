#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A copy of a helper program in a temporary folder of its own. The copy's application directory is
// that folder, so whatever it writes beside itself (ZULLog, ...) and reads beside itself
// (ConfigureFile.xml, Config.db) belongs to one test alone. Its environment carries a private
// XDG_RUNTIME_DIR (so its first-process lock meets only copies started from here) and no locale
// settings at all (so narrow text must come out right whatever the locale).
class PrivateAppDir {
 public:
  explicit PrivateAppDir(const QString& program);

  bool isValid() const { return m_valid; }
  QString path() const { return m_appDir.path(); }
  QString filePath(const QString& name) const { return m_appDir.filePath(name); }
  QString program() const { return m_program; }
  QProcessEnvironment environment() const;

 private:
  QTemporaryDir m_appDir;
  QTemporaryDir m_runtimeDir;
  QString m_program;
  bool m_valid = false;
};
