#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Texts of the machine profile, computed from probe results. Pure functions, so their rules can be
// checked with chosen values.
namespace profile_text {

// "total %.2f GB (%.2f GB available)", each amount in GiB with the part below one GiB cut to whole
// MiB first (7 GiB + 921 MiB + a few bytes reads 7.90).
std::string MemoryText(std::uint64_t totalBytes, std::uint64_t availableBytes);

// The GiB figure MemoryText prints for `bytes`.
double DisplayGigabytes(std::uint64_t bytes);

// UTF-16 text as UTF-8. Unpaired surrogates become U+FFFD; nothing is cut off.
std::string NarrowWide(const std::u16string& wide);

// Every adapter's description followed by "||"; "get GUI error" when the list could not be made.
std::string AdapterText(bool listed, const std::vector<std::u16string>& descriptions);

}  // namespace profile_text
