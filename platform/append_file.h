#pragma once
#include <string>
#include <string_view>

namespace platform {

// Opens the file at `path` for appending (creating it when missing, readable and writable by its
// owner only), adds `bytes` at its end with a single write and closes it again. Writers in other
// processes appending to the same file never split or overwrite these bytes. Returns false when the
// file cannot be opened or written.
bool AppendToFile(const std::u16string& path, std::string_view bytes);

// Creates the folder `path` (one level) that only its owner may list, enter or change.
// Returns false when it cannot be made, also when it exists already.
bool MakePrivateFolder(const std::u16string& path);

}  // namespace platform
