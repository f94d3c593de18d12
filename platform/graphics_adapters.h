#pragma once
#include <string>
#include <vector>

namespace platform {

// Appends the description of every graphics adapter the system lists, in its order, as UTF-16 text.
// Returns false when the adapters cannot be enumerated at all; an empty list is a success.
bool ListGraphicsAdapters(std::vector<std::u16string>* descriptions);

}  // namespace platform
