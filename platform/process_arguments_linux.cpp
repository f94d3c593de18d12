/*
 * Reads the process's own argument words from /proc and, for the single-string form, joins them
 * again with the shared command-line joiner.
 */
#include "platform/process_arguments.h"

#include <QFile>
#include <QString>

#include "platform/command_line_text.h"

namespace platform {

// /proc/self/cmdline holds the words separated by NUL bytes.
std::vector<std::string> ProcessArguments() {
  std::vector<std::string> words;
  QFile file("/proc/self/cmdline");
  if (!file.open(QIODevice::ReadOnly))
    return words;
  const QByteArray all = file.readAll();
  for (const QByteArray& word : all.split('\0'))
    words.push_back(word.toStdString());
  // A trailing NUL after the last word makes split() yield one extra empty word: "a\0b\0" splits
  // into a, b and "", and only that last empty one is dropped.
  if (!words.empty() && words.back().empty() && all.endsWith('\0'))
    words.pop_back();
  return words;
}

std::u16string ProcessCommandLine() {
  std::vector<std::u16string> words;
  for (const std::string& word : ProcessArguments())
    words.push_back(QString::fromStdString(word).toStdU16String());
  return JoinCommandLine(words);
}

}  // namespace platform
