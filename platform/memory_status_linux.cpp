#include "platform/memory_status.h"

#include <QByteArray>
#include <QFile>

namespace platform {

namespace {

// One "Name:   12345 kB" line of /proc/meminfo, in bytes; -1 when the line is missing.
qint64 MemInfoBytes(const QByteArray& memInfo, const QByteArray& name) {
  for (const QByteArray& line : memInfo.split('\n')) {
    if (!line.startsWith(name + ':'))
      continue;
    QByteArray value = line.mid(name.size() + 1).trimmed();
    const bool inKilobytes = value.endsWith(" kB");
    if (inKilobytes)
      value.chop(3);
    bool ok = false;
    const qint64 number = value.trimmed().toLongLong(&ok);
    if (!ok || number < 0)
      return -1;
    return inKilobytes ? number * 1024 : number;
  }
  return -1;
}

}  // namespace

// MemAvailable is the kernel's estimate of memory that can be handed out without swapping, which is
// what the other systems report as available physical memory (free alone would be far too low).
bool QueryPhysicalMemory(PhysicalMemory* memory) {
  QFile file(QStringLiteral("/proc/meminfo"));
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray memInfo = file.readAll();
  const qint64 total = MemInfoBytes(memInfo, "MemTotal");
  const qint64 available = MemInfoBytes(memInfo, "MemAvailable");
  if (total < 0 || available < 0)
    return false;
  memory->totalBytes = std::uint64_t(total);
  memory->availableBytes = std::uint64_t(available);
  return true;
}

}  // namespace platform
