#pragma once
#include <QString>
#include <string>
#include <vector>

namespace platform {

// The display controllers among the PCI devices listed in `devicesDir` (laid out as
// /sys/bus/pci/devices), in name order, each named through the PCI ID database. False when the
// folder cannot be read.
bool ListDisplayDevices(const QString& devicesDir, std::vector<std::u16string>* descriptions);

}  // namespace platform
