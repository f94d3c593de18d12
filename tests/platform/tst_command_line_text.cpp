// Command lines as one string, in the Windows convention both systems use. tst_platform_win checks
// the same reading against Windows' own CommandLineToArgvW under Wine.
#include <QtTest>

#include "platform/command_line_text.h"

namespace {

// Copies each UTF-16 word into a QStringList, keeping the order, so that QCOMPARE can show both
// lists when a row fails.
QStringList Words(const std::vector<std::u16string>& words) {
  QStringList list;
  for (const std::u16string& word : words)
    list << QString::fromStdU16String(word);
  return list;
}

// Goes through std::u16string so that the non-ASCII row reaches the splitter as the same UTF-16
// code units Qt holds.
std::vector<std::u16string> Split(const QString& text) { return platform::SplitCommandLine(text.toStdU16String()); }

}  // namespace

class TestCommandLineText : public QObject {
  Q_OBJECT

 private slots:
  void splitsAsWindowsDoes_data();
  void splitsAsWindowsDoes();
  void joinedWordsComeBack_data();
  void joinedWordsComeBack();
};

void TestCommandLineText::splitsAsWindowsDoes_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("words");
  QTest::newRow("empty") << "" << QStringList{};
  QTest::newRow("blanks and tabs") << "q \t a   b  " << QStringList{"q", "a", "b"};
  // An unquoted program word ends at the first blank, so the blank before q ends an empty first
  // word.
  QTest::newRow("leading blank: empty program") << "  q a" << QStringList{"", "q", "a"};
  QTest::newRow("quoted blanks") << "q \"a b\" c\" d\"e" << QStringList{"q", "a b", "c de"};
  QTest::newRow("empty quotes") << "q \"\" x" << QStringList{"q", "", "x"};
  // Outside the program word, a backslash before a quote makes the quote literal, both outside
  // quotes (a"b) and inside them (c "d").
  QTest::newRow("escaped quote") << "q a\\\"b \"c \\\"d\\\"\"" << QStringList{"q", "a\"b", "c \"d\""};
  QTest::newRow("backslashes stay") << "q C:\\dir\\ \\\\server\\x" << QStringList{"q", "C:\\dir\\", "\\\\server\\x"};
  // Two backslashes before a quote become one backslash, and the quote still closes the quoted
  // part.
  QTest::newRow("even backslashes then quote") << "q \"a\\\\\" b" << QStringList{"q", "a\\", "b"};
  // With three backslashes before a quote, the first two become one backslash and the third makes
  // the quote literal, giving a\"b.
  QTest::newRow("odd backslashes then quote") << "q a\\\\\\\"b" << QStringList{"q", "a\\\"b"};
  // Inside quotes, "" gives one literal quote and ends the quoting, so the blank after b splits
  // off c.
  QTest::newRow("doubled quote inside quotes") << "q \"a\"\"b c\"" << QStringList{"q", "a\"b", "c"};
  QTest::newRow("unclosed quote") << "q \"a b" << QStringList{"q", "a b"};
  QTest::newRow("program with blanks") << "\"C:\\Program Files\\q.exe\" --a" << QStringList{"C:\\Program Files\\q.exe", "--a"};
  // An unquoted program word runs to the first blank and keeps backslashes and quotes as they are.
  QTest::newRow("program takes no escapes") << "C:\\q\\\"x y" << QStringList{"C:\\q\\\"x", "y"};
  // A quoted program word ends at its closing quote, so the a right after it starts a new word
  // without a blank.
  QTest::newRow("quoted program ends at its quote") << "\"q\"a b" << QStringList{"q", "a", "b"};
  QTest::newRow("non-ASCII") << QString::fromUtf8("q --title=Lumavell1对1 \"中文 路径\"")
                             << QStringList{"q", QString::fromUtf8("--title=Lumavell1对1"), QString::fromUtf8("中文 路径")};
}

void TestCommandLineText::splitsAsWindowsDoes() {
  QFETCH(QString, text);
  QFETCH(QStringList, words);
  QCOMPARE(Words(Split(text)), words);
}

void TestCommandLineText::joinedWordsComeBack_data() {
  QTest::addColumn<QStringList>("words");
  QTest::newRow("plain") << QStringList{"/bin/q", "--type=renderer", "page.html"};
  QTest::newRow("blanks") << QStringList{"/opt/my app/q", "--user-agent=Mozilla/5.0 (X11) Zul", "a\tb"};
  // Empty words have to come back as empty words, not vanish, including a trailing one.
  QTest::newRow("empty words") << QStringList{"q", "", "--lang=", ""};
  QTest::newRow("quotes") << QStringList{"q", "say \"hi\"", "\"", "\"\"", "a\"b"};
  // These words put backslashes before quotes or at the end of a word with a blank, which are the
  // cases the splitting rules treat specially.
  QTest::newRow("backslashes") << QStringList{"q", "C:\\dir\\", "a b\\", "\\\"", "x\\\\\"y z", "\\\\"};
  QTest::newRow("non-ASCII") << QStringList{QString::fromUtf8("/opt/程序/q"), QString::fromUtf8("--窗口=对 1"), "✓"};
}

// Every word, whatever it holds, is one word again after the trip through the string.
void TestCommandLineText::joinedWordsComeBack() {
  QFETCH(QStringList, words);
  std::vector<std::u16string> list;
  for (const QString& word : words)
    list.push_back(word.toStdU16String());
  const std::u16string line = platform::JoinCommandLine(list);
  QCOMPARE(Words(platform::SplitCommandLine(line)), words);
}

QTEST_GUILESS_MAIN(TestCommandLineText)
#include "tst_command_line_text.moc"
