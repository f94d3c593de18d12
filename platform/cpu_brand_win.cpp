#include "platform/cpu_brand.h"

#include <intrin.h>

#include <cstring>

namespace platform {

std::string CpuBrandString() {
  // Leaves 0x80000002..4 hold the brand string, 16 bytes each as EAX, EBX, ECX, EDX. Processors
  // without them answer other leaves' data, so the highest extended leaf is checked first.
  int registers[4] = {};
  __cpuid(registers, static_cast<int>(0x80000000));
  if (static_cast<unsigned>(registers[0]) < 0x80000004u)
    return std::string();
  char brand[49] = {};
  for (int k = 0; k < 3; ++k) {
    __cpuid(registers, static_cast<int>(0x80000002 + k));
    std::memcpy(brand + 16 * k, registers, sizeof(registers));
  }
  return std::string(brand);
}

}  // namespace platform
