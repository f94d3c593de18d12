#include "platform/os_name.h"

#include <QSysInfo>

namespace platform {

// Linux has no Windows version to look up: name the system as it describes itself.
QString OperatingSystemName() { return QSysInfo::prettyProductName(); }

}  // namespace platform
