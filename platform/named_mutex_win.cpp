#include "platform/named_mutex.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

std::wstring Widen(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0)
    return std::wstring();
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  wide.resize(length - 1);
  return wide;
}

}  // namespace

bool OpenNamedMutexAlreadyExists(const char* name) {
  // The handle is deliberately never closed: the mutex "exists" for later processes exactly as long
  // as this one lives. No security attributes, so programs this process starts do not inherit it.
  const std::wstring wideName = Widen(name);
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, wideName.c_str());
  const DWORD error = GetLastError();
  return mutex != nullptr && error == ERROR_ALREADY_EXISTS;
}

}  // namespace platform
