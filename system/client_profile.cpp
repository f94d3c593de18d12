/*
 * Builds the single profile object, which on construction reads the start address from
 * ConfigureFile.xml and records the operating system's name; the installed version is read only
 * when asked.
 */
#include "system/client_profile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSettings>

#include "app/logger.h"
#include "platform/narrow_text.h"
#include "platform/os_name.h"
#include "system/configure_file.h"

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
  if (!file.open(QIODevice::ReadOnly))
    return;
  // One byte more than allowed tells a file that is too large, also one that grows while it is read
  // or has no size (a device).
  const QByteArray content = file.read(configurefile::kMaxBytes + 1);
  file.close();
  const configurefile::Reading reading = configurefile::Read(content);
  // A refused file is logged and leaves m_startUrl untouched; a broken or unparseable one also
  // leaves it untouched, without a log line.
  if (!reading.refusal.isEmpty()) {
    Logger::instance()->shell("ConfigureFile.xml refused, no start address: " +
                              reading.refusal.toStdString());
    return;
  }
  // Only a root whose first child is a name element sets the address, even to an empty one when it
  // has no url attribute.
  if (reading.named)
    m_startUrl = reading.startUrl;
}

QString ClientProfile::ReadInstalledVersion() {
  QSettings settings(QCoreApplication::applicationDirPath() + "/Config.db", QSettings::IniFormat);
  qDebug() << "Find Key: " << settings.allKeys();
  // Without the key, m_version keeps whatever it held before, empty at first.
  if (settings.contains("Item/Version"))
    m_version = settings.value("Item/Version", QVariant()).toString();
  return m_version;
}

QString ClientProfile::ProbeOsName() {
  m_osName = platform::OperatingSystemName();
  // The name goes to the log in the platform's narrow encoding.
  Logger::instance()->shell("操作系统是：" + std::string(platform::ToNarrow(m_osName).constData()));
  return m_osName;
}
