#include "platform/append_file.h"

#include <windows.h>

namespace platform {

namespace {

// Writers hold an exclusive lock on this byte, far beyond any log's end, while they append: the
// file systems make an append-only write one step, but not every implementation of the API does
// (Wine moves to the end and writes in two), and the lock keeps lines whole there too.
constexpr DWORD kLockOffsetHigh = 0x7fffffff;
constexpr DWORD kLockOffsetLow = 0xfffffffe;

}  // namespace

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every write go to the current end of the file, so
// appends from several processes land whole, one after the other. Read access is what the lock needs.
bool AppendToFile(const std::u16string& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), FILE_APPEND_DATA | GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  OVERLAPPED lockPosition = {};
  lockPosition.Offset = kLockOffsetLow;
  lockPosition.OffsetHigh = kLockOffsetHigh;
  const BOOL locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockPosition);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  if (locked)
    UnlockFileEx(file, 0, 1, 0, &lockPosition);
  CloseHandle(file);
  return ok && written == DWORD(bytes.size());
}

// The folder takes the access rules its parent passes on to new folders.
bool MakePrivateFolder(const std::u16string& path) {
  return CreateDirectoryW(reinterpret_cast<const wchar_t*>(path.c_str()), nullptr) != 0;
}

}  // namespace platform
