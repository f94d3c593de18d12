#pragma once
#include <QString>

namespace platform {

// Short name of the running operating system; empty when it is not one the program knows.
QString OperatingSystemName();

}  // namespace platform
