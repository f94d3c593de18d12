/*
 * Turns probe results into the profile's texts: MemoryText prints two amounts through
 * DisplayGigabytes, and AdapterText joins descriptions converted by NarrowWide.
 */
#include "system/profile_text.h"

#include <QString>

#include <cstdio>

namespace profile_text {

double DisplayGigabytes(std::uint64_t bytes) {
  const std::uint64_t gib = std::uint64_t(1) << 30;
  const std::uint64_t mib = std::uint64_t(1) << 20;
  const std::uint64_t whole = bytes / gib;
  const std::uint64_t rest = bytes % gib;
  double fraction = 0.0;
  if (rest > 0)
    fraction = double(rest / mib) / 1024.0;
  return fraction + double(whole);
}

std::string MemoryText(std::uint64_t totalBytes, std::uint64_t availableBytes) {
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "total %.2f GB (%.2f GB available)", DisplayGigabytes(totalBytes),
                DisplayGigabytes(availableBytes));
  return std::string(buffer);
}

std::string NarrowWide(const std::u16string& wide) {
  return QString::fromUtf16(wide.data(), int(wide.size())).toUtf8().toStdString();
}

std::string AdapterText(bool listed, const std::vector<std::u16string>& descriptions) {
  if (!listed)
    return "get GUI error";
  std::string text;
  for (const std::u16string& description : descriptions)
    text += NarrowWide(description) + "||";
  return text;
}

}  // namespace profile_text
