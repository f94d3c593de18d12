#include "system/client_profile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSettings>

#include "app/logger.h"
#include "platform/narrow_text.h"
#include "platform/os_name.h"

ClientProfile* ClientProfile::instance() {
  static ClientProfile* profile = nullptr;
  if (!profile)
    profile = new ClientProfile();
  return profile;
}

ClientProfile::ClientProfile() {
  ReadConfigureFile();
  ProbeOsName();
}

void ClientProfile::ReadConfigureFile() {
  QFile file(QCoreApplication::applicationDirPath() + "/ConfigureFile.xml");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return;
  QDomDocument document;
  if (!document.setContent(&file)) {
    file.close();
    return;
  }
  file.close();

  // Only the root's first child counts: a comment or another element before "name" hides it.
  const QDomNode node = document.documentElement().firstChild();
  if (node.isNull())
    return;
  const QDomElement element = node.toElement();
  if (element.tagName().compare("name") == 0)
    m_startUrl = element.attribute("url", QString());
}

QString ClientProfile::ReadInstalledVersion() {
  QSettings settings(QCoreApplication::applicationDirPath() + "/Config.db", QSettings::IniFormat);
  qDebug() << "Find Key: " << settings.allKeys();
  if (settings.contains("Item/Version"))
    m_version = settings.value("Item/Version", QVariant()).toString();
  return m_version;
}

QString ClientProfile::ProbeOsName() {
  m_osName = platform::OperatingSystemName();
  Logger::instance()->shell("操作系统是：" + std::string(platform::ToNarrow(m_osName).constData()));
  return m_osName;
}
