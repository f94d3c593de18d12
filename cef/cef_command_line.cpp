/*
 * Parses a command line into a program name, switches and plain arguments, answers switch lookups,
 * and writes the line back out in one normal form. Both Init methods clear earlier content and
 * pass every word after the first to addWord. GetArgv and GetCommandLineString rebuild the words
 * from the parsed parts, so a switch's original spelling is not kept. GetGlobalCommandLine builds
 * one from the running application's arguments.
 */
#include "cef/cef_command_line.h"

#include <QCoreApplication>
#include <QStringList>
#include <utility>

#include "cef/qt_string.h"
#include "platform/command_line_text.h"

namespace {

using cef_internal::toCefString;
using cef_internal::toQString;

// Switches are kept in the order given; lookups take the last occurrence, as Chromium does.
class CommandLineImpl : public CefCommandLine {
 public:
  void InitFromString(const CefString& command_line) override {
    const std::vector<std::u16string> words = platform::SplitCommandLine(command_line.ToString16());
    reset();
    for (size_t i = 0; i < words.size(); ++i) {
      if (i == 0)
        m_program = words[i];
      else
        addWord(QString::fromStdU16String(words[i]));
    }
  }

  void InitFromArgv(int argc, const char* const* argv) override {
    reset();
    for (int i = 0; i < argc; ++i) {
      // A null entry within argc becomes an empty word.
      const QString word = QString::fromUtf8(argv[i] ? argv[i] : "");
      if (i == 0)
        m_program = toCefString(word);
      else
        addWord(word);
    }
  }

  bool HasSwitch(const CefString& name) override { return find(name) != nullptr; }

  CefString GetSwitchValue(const CefString& name) override {
    const Switch* found = find(name);
    return found ? found->second : CefString();
  }

  // Appending a name already present adds a second entry, and lookups then see the newer value.
  void AppendSwitch(const CefString& name) override { m_switches.emplace_back(name, CefString()); }

  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    m_switches.emplace_back(name, value);
  }

  CefString GetProgram() override { return m_program; }

  std::vector<CefString> GetArgv() override {
    std::vector<CefString> argv{m_program};
    for (const Switch& s : m_switches)
      argv.push_back(switchText(s));
    // The separator goes in only when there are arguments, so an argument such as "-c" reads back
    // as an argument, not a switch.
    if (!m_arguments.empty())
      argv.push_back(CefString("--"));
    argv.insert(argv.end(), m_arguments.begin(), m_arguments.end());
    return argv;
  }

  CefString GetCommandLineString() override {
    std::vector<std::u16string> words;
    for (const CefString& word : GetArgv())
      words.push_back(word.ToString16());
    return platform::JoinCommandLine(words);
  }

 private:
  using Switch = std::pair<CefString, CefString>;

  void reset() {
    m_program = CefString();
    m_switches.clear();
    m_arguments.clear();
    m_argumentsOnly = false;
  }

  // "--name=value", "-name" or "--name"; a lone "--" makes every later word a plain argument.
  void addWord(const QString& word) {
    if (!m_argumentsOnly && word == "--") {
      m_argumentsOnly = true;
      return;
    }
    // A lone "-" counts as an argument. For the words "--a=1 -b x -- -c", a=1 and b (empty value)
    // become switches and x and -c become arguments; GetArgv then gives the program, "--a=1",
    // "--b", "--", "x", "-c".
    if (m_argumentsOnly || !word.startsWith('-') || word == "-") {
      m_arguments.push_back(toCefString(word));
      return;
    }
    const QString body = word.mid(word.startsWith("--") ? 2 : 1);
    // Only the first '=' splits: "--k=a=b" gives name "k" and value "a=b", while "--k=" gives an
    // empty value, which is written back as "--k".
    const int equals = body.indexOf('=');
    if (equals < 0)
      m_switches.emplace_back(toCefString(body), CefString());
    else
      m_switches.emplace_back(toCefString(body.left(equals)), toCefString(body.mid(equals + 1)));
  }

  const Switch* find(const CefString& name) const {
    // Searching from the end makes the last occurrence win: after "--a=1 --a=2" the value of a is
    // "2".
    for (auto it = m_switches.rbegin(); it != m_switches.rend(); ++it) {
      if (it->first == name)
        return &*it;
    }
    return nullptr;
  }

  static CefString switchText(const Switch& s) {
    QString text = "--" + toQString(s.first);
    if (!s.second.empty())
      text += '=' + toQString(s.second);
    return toCefString(text);
  }

  CefString m_program;
  std::vector<Switch> m_switches;
  std::vector<CefString> m_arguments;
  bool m_argumentsOnly = false;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  CefRefPtr<CefCommandLine> commandLine = CreateCommandLine();
  QStringList arguments = QCoreApplication::arguments();
  std::vector<QByteArray> utf8;
  for (const QString& argument : arguments)
    utf8.push_back(argument.toUtf8());
  // argv points into the UTF-8 copies held in utf8, which stay alive until InitFromArgv has read
  // them.
  std::vector<const char*> argv;
  for (const QByteArray& word : utf8)
    argv.push_back(word.constData());
  commandLine->InitFromArgv(int(argv.size()), argv.data());
  return commandLine;
}
