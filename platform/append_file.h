#pragma once
#include <string>
#include <string_view>

namespace platform {

// Opens the file at `path` for appending (creating it when missing), adds `bytes` at its end with a
// single write and closes it again. Writers in other processes appending to the same file never
// split or overwrite these bytes. Returns false when the file cannot be opened or written.
bool AppendToFile(const std::u16string& path, std::string_view bytes);

}  // namespace platform
