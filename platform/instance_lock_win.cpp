#include "platform/instance_lock.h"

#include <windows.h>

#include <QStandardPaths>

namespace platform {

// The user's own local application data folder holds the user's temporary files.
QString PrivateRuntimeFolder() { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); }

// A file opened without sharing cannot be opened again until its handle is closed, which the
// system does when the process ends.
bool TakeLifetimeLock(const QString& path) {
  const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                  0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr);
  return file != INVALID_HANDLE_VALUE;  // the handle stays open while the process lives
}

}  // namespace platform
