#include "platform/append_file.h"

#include <windows.h>

namespace platform {

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every write go to the current end of the file as
// one step, so appends from several processes land whole, one after the other.
bool AppendToFile(const QString& path, const QByteArray& bytes) {
  const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == DWORD(bytes.size());
}

// The folder takes the access rules its parent passes on to new folders.
bool MakePrivateFolder(const QString& path) {
  return CreateDirectoryW(reinterpret_cast<const wchar_t*>(path.utf16()), nullptr) != 0;
}

}  // namespace platform
