#pragma once
#include <string>

namespace platform {

// The processor's brand string as the CPU reports it (leading blanks kept); empty when the CPU has none.
std::string CpuBrandString();

}  // namespace platform
