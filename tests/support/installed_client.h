#pragma once
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A private application folder laid out like an installed client: a copy of the executable, its
// start address in ConfigureFile.xml and its version in Config.db. Logs, LocalStorage and downloads
// land there and go with it.
class InstalledClient {
 public:
  InstalledClient();

  // The client built with the project.
  static QString BuiltExecutable();

  // Copies `executable` into the folder and writes the two files; an empty `version` writes no
  // Config.db.
  bool install(const QString& startUrl, const QString& version = "1.2.0",
               const QString& executable = BuiltExecutable());
  // Installs the client the way a user does: runs `installer` for a first install into the folder
  // (its menu entry goes under dataHome()), then sets the start address in ConfigureFile.xml. False
  // with `errors` telling why when the installer failed.
  bool installWith(const QString& installer, const QString& startUrl, QString* errors);
  // XDG_DATA_HOME for the installer and the client: the user's menu of this installation.
  QString dataHome() const { return m_home.filePath("data"); }
  QString dir() const { return m_dir.path(); }
  QString executable() const;
  QString path(const QString& name) const { return m_dir.filePath(name); }

  // The text of every shell log in ZULLog, oldest file first.
  QString shellLog() const;

 private:
  QTemporaryDir m_dir;
  QTemporaryDir m_home;
  QString m_name;
};

}  // namespace testsupport
