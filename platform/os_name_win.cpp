#include "platform/os_name.h"

#include <QSysInfo>

namespace platform {

// Only the versions the program names; any other value (older systems, flag bits set) gives "".
QString OperatingSystemName() {
  switch (QSysInfo::WindowsVersion) {
    case QSysInfo::WV_WINDOWS10:
      return QStringLiteral("Win10");
    case QSysInfo::WV_WINDOWS8_1:
      return QStringLiteral("Win8.1");
    case QSysInfo::WV_WINDOWS8:
      return QStringLiteral("Win8");
    case QSysInfo::WV_WINDOWS7:
      return QStringLiteral("Win7");
    default:
      return QString();
  }
}

}  // namespace platform
