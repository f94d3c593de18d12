#include "platform/graphics_adapters.h"
#include "platform/pci_display_devices_linux.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <mutex>

extern "C" {
#include <pci/pci.h>
}

namespace platform {

namespace {

const char kPciDevices[] = "/sys/bus/pci/devices";

// A hexadecimal sysfs attribute such as "0x030000"; -1 when unreadable.
long ReadHexAttribute(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return -1;
  bool ok = false;
  const long value = file.readAll().trimmed().toLong(&ok, 16);
  return ok ? value : -1;
}

void IgnoreMessage(char*, ...) {}

// The device name database is loaded once and shared; looking names up is not thread-safe.
std::mutex g_lookupLock;
pci_access* g_names = nullptr;

QString DeviceName(int vendor, int device) {
  std::lock_guard<std::mutex> lock(g_lookupLock);
  if (!g_names) {
    // Only the name database is used: no access method is initialised, so nothing here can end
    // the process through libpci's fatal error handler.
    g_names = pci_alloc();
    g_names->warning = IgnoreMessage;
    g_names->debug = IgnoreMessage;
  }
  char buffer[512] = {};
  const char* name =
      pci_lookup_name(g_names, buffer, sizeof buffer, PCI_LOOKUP_VENDOR | PCI_LOOKUP_DEVICE, vendor, device);
  return name ? QString::fromUtf8(name) : QString();
}

}  // namespace

// Display controllers are the PCI class 0x03 (VGA, XGA, 3D and other display controllers).
bool ListDisplayDevices(const QString& devicesDir, std::vector<std::u16string>* descriptions) {
  QDir devices(devicesDir);
  if (!devices.exists())
    return false;
  const QStringList entries = devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& entry : entries) {
    const QString base = devices.filePath(entry) + QLatin1Char('/');
    const long deviceClass = ReadHexAttribute(base + QStringLiteral("class"));
    if (deviceClass < 0 || (deviceClass >> 16) != 0x03)
      continue;
    const long vendor = ReadHexAttribute(base + QStringLiteral("vendor"));
    const long device = ReadHexAttribute(base + QStringLiteral("device"));
    if (vendor < 0 || device < 0)
      continue;
    descriptions->push_back(DeviceName(int(vendor), int(device)).toStdU16String());
  }
  return true;
}

bool ListGraphicsAdapters(std::vector<std::u16string>* descriptions) {
  return ListDisplayDevices(QString::fromLatin1(kPciDevices), descriptions);
}

}  // namespace platform
