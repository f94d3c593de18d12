#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <QString>

namespace platform {

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> words;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv)
    return words;
  for (int i = 0; i < count; ++i)
    words.push_back(QString::fromWCharArray(argv[i]).toStdString());
  LocalFree(argv);
  return words;
}

std::u16string ProcessCommandLine() {
  return QString::fromWCharArray(GetCommandLineW()).toStdU16String();
}

}  // namespace platform
