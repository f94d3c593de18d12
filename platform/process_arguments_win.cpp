/*
 * Takes the command line from Windows in UTF-16, either split into words and converted to UTF-8 or
 * returned whole as received.
 */
#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminating NUL, so 1 or less means empty text or a failed conversion; the
  // string is then sized without the NUL.
  if (size <= 1)
    return std::string();
  std::string utf8(size_t(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> words;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv)
    return words;
  for (int i = 0; i < count; ++i)
    words.push_back(Utf8(argv[i]));
  // CommandLineToArgvW returns one allocation, released here with LocalFree.
  LocalFree(argv);
  return words;
}

std::u16string ProcessCommandLine() {
  const wchar_t* line = GetCommandLineW();
  // No splitting or rejoining: the text is the exact line the process got.
  return std::u16string(line, line + wcslen(line));
}

}  // namespace platform
