#include "platform/command_line_text.h"

namespace platform {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(const std::u16string& commandLine) {
  std::vector<std::u16string> words;
  size_t i = 0;
  const size_t end = commandLine.size();
  if (end == 0)
    return words;

  // The program: no escapes; a leading quote runs to the next one, which ends the word. A line that
  // starts with a blank has an empty program.
  std::u16string program;
  if (commandLine[i] == u'"') {
    for (++i; i < end && commandLine[i] != u'"'; ++i)
      program += commandLine[i];
    if (i < end)
      ++i;
  } else {
    for (; i < end && !IsBlank(commandLine[i]); ++i)
      program += commandLine[i];
  }
  words.push_back(program);

  while (true) {
    while (i < end && IsBlank(commandLine[i]))
      ++i;
    if (i == end)
      break;
    std::u16string word;
    bool quoted = false;
    while (i < end && (quoted || !IsBlank(commandLine[i]))) {
      if (commandLine[i] == u'\\') {
        size_t backslashes = 0;
        for (; i < end && commandLine[i] == u'\\'; ++i)
          ++backslashes;
        if (i < end && commandLine[i] == u'"') {
          word.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            word += u'"';
            ++i;
          }
        } else {
          word.append(backslashes, u'\\');
        }
      } else if (commandLine[i] == u'"') {
        ++i;
        // Inside quotes a doubled quote stands for one literal quote and ends the quoted part.
        if (quoted && i < end && commandLine[i] == u'"') {
          word += u'"';
          ++i;
          quoted = false;
        } else {
          quoted = !quoted;
        }
      } else {
        word += commandLine[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

std::u16string JoinCommandLine(const std::vector<std::u16string>& words) {
  std::u16string line;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::u16string& word = words[i];
    if (i > 0)
      line += u' ';
    if (!word.empty() && word.find_first_of(u" \t\"") == std::u16string::npos) {
      line += word;
      continue;
    }
    line += u'"';
    if (i == 0) {
      line += word + u'"';
      continue;
    }
    size_t backslashes = 0;
    for (const char16_t c : word) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; others stay as they are.
      line.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
      backslashes = 0;
      line += c;
    }
    // Before the closing quote they are doubled too.
    line.append(2 * backslashes, u'\\');
    line += u'"';
  }
  return line;
}

}  // namespace platform
