#include "platform/cpu_brand.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstring>

namespace platform {

// Leaves 0x80000002..0x80000004 hold the 48-byte brand string. Older processors lack them and
// answer such leaves with data of their highest basic leaf, so the highest extended leaf is checked
// first.
std::string CpuBrandString() {
#if defined(__i386__) || defined(__x86_64__)
  if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u)
    return std::string();
  char brand[49] = {};
  for (unsigned k = 0; k < 3; ++k) {
    unsigned int regs[4] = {};
    __cpuid(0x80000002u + k, regs[0], regs[1], regs[2], regs[3]);
    std::memcpy(brand + 16 * k, regs, sizeof regs);
  }
  return std::string(brand);
#else
  return std::string();
#endif
}

}  // namespace platform
