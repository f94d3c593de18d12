/*
 * Fills the profile's CPU, memory, adapter and screen fields from the platform probes and returns
 * them as one JSON object; each call overwrites all four fields.
 */
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/cpu_brand.h"
#include "platform/graphics_adapters.h"
#include "platform/memory_status.h"
#include "platform/screen_metrics.h"
#include "system/client_profile.h"
#include "system/profile_text.h"

// The machine profile: probed afresh on every call, nothing cached.

QString ClientProfile::BuildProfileJson() {
  // ProbeScreen stores into m_screen itself; the other probes are static and return text that is
  // assigned here.
  ProbeScreen();
  m_adapters = QString::fromStdString(ProbeAdapters());
  m_memory = QString::fromStdString(ProbeMemory());
  m_cpu = QString::fromStdString(ProbeCpu());

  QJsonObject object;
  object.insert(QStringLiteral("CPU"), m_cpu);
  object.insert(QStringLiteral("Memory"), m_memory);
  object.insert(QStringLiteral("Adapter"), m_adapters);
  object.insert(QStringLiteral("Screen"), m_screen);
  // QJsonObject keeps its keys sorted, so the text lists Adapter, CPU, Memory, Screen in that
  // order whatever the insert order.
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString ClientProfile::ProbeScreen() {
  const platform::PixelSize size = platform::PrimaryScreenSize();
  // A 1920 by 1080 screen gives "1920*1080"; a failed query gives "0*0".
  m_screen = QString::number(size.width, 10) + QStringLiteral("*") + QString::number(size.height, 10);
  return m_screen;
}

std::string ClientProfile::ProbeAdapters() {
  std::vector<std::u16string> descriptions;
  const bool listed = platform::ListGraphicsAdapters(&descriptions);
  return profile_text::AdapterText(listed, descriptions);
}

std::string ClientProfile::ProbeMemory() {
  platform::PhysicalMemory memory;
  // A failed query gives empty text rather than zeros.
  if (!platform::QueryPhysicalMemory(&memory))
    return std::string();
  return profile_text::MemoryText(memory.totalBytes, memory.availableBytes);
}

std::string ClientProfile::ProbeCpu() { return platform::CpuBrandString(); }
