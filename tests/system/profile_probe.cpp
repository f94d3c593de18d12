// Prints, as one line of JSON, what ClientProfile learns from the files beside this program:
// {"startUrl": ..., "version": ..., "osName": ...}. The tests copy it into a folder of their own and
// put ConfigureFile.xml and Config.db there (see tests/support/private_app_dir.h).

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include "system/client_profile.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  ClientProfile* profile = ClientProfile::instance();
  const QJsonObject learned{{"startUrl", profile->m_startUrl},
                            {"version", profile->ReadInstalledVersion()},
                            {"osName", profile->m_osName}};
  QTextStream(stdout) << QJsonDocument(learned).toJson(QJsonDocument::Compact) << "\n";
  return 0;
}
