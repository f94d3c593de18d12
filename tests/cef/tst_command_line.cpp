/*
 * Tests how CefCommandLine parses and formats command lines. Each test builds a line from a string
 * or an argv array through the helpers below. It then compares the words GetArgv returns, switch
 * values, the string form parsed again, or the flag text that cef_internal::chromiumFlags builds.
 * CefStrings become QStrings through UTF-16 so that non-ASCII values compare exactly.
 */
#include <QtTest>

#include "cef/cef_command_line.h"
#include "cef/runtime_context.h"

namespace {

// Keeps GetArgv's word order, so comparisons also check where switches, the "--" separator and
// plain arguments end up.
QStringList Argv(CefRefPtr<CefCommandLine> line) {
  QStringList argv;
  for (const CefString& word : line->GetArgv())
    argv << QString::fromStdU16String(word.ToString16());
  return argv;
}

// A new line filled only from the given text, so no process arguments leak into the results.
CefRefPtr<CefCommandLine> Parsed(const QString& text) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromString(text.toStdU16String());
  return line;
}

// A missing switch and a switch without a value both give an empty QString, as lastOccurrenceWins
// checks.
QString Value(CefRefPtr<CefCommandLine> line, const char* name) {
  return QString::fromStdU16String(line->GetSwitchValue(name).ToString16());
}

}  // namespace

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void parsesString_data();
  void parsesString();
  void lastOccurrenceWins();
  void argvMatchesString();
  void stringRoundTrips_data();
  void stringRoundTrips();
  void chromiumFlagsQuoteBlanks();
};

void TestCommandLine::parsesString_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("argv");
  QTest::newRow("program only") << "quillmere" << QStringList{"quillmere"};
  // Even empty text yields one word, an empty program.
  QTest::newRow("empty") << "" << QStringList{""};
  QTest::newRow("switch with value") << "/opt/q/quillmere --type=renderer"
                                     << QStringList{"/opt/q/quillmere", "--type=renderer"};
  // A single-dash switch comes back with two dashes.
  QTest::newRow("single dash switch") << "q -no-sandbox --x" << QStringList{"q", "--no-sandbox", "--x"};
  QTest::newRow("quoted program with blanks") << "\"C:/Program Files/q.exe\" --a=1"
                                              << QStringList{"C:/Program Files/q.exe", "--a=1"};
  QTest::newRow("quoted value") << "q --user-agent=\"Mozilla/5.0 (X11) ZulClient\" --b"
                                << QStringList{"q", "--user-agent=Mozilla/5.0 (X11) ZulClient", "--b"};
  QTest::newRow("extra blanks") << "q \t --a   --b=2  " << QStringList{"q", "--a", "--b=2"};
  // Plain arguments move after every switch, behind an added "--": "q page.html --a" becomes q,
  // --a, --, page.html.
  QTest::newRow("arguments after switches") << "q page.html --a" << QStringList{"q", "--a", "--", "page.html"};
  QTest::newRow("double dash ends switches") << "q --a -- --b c" << QStringList{"q", "--a", "--", "--b", "c"};
  QTest::newRow("equals inside value") << "q --rules=a=b" << QStringList{"q", "--rules=a=b"};
  // An empty value drops the equals sign, so "--lang=" comes back as "--lang".
  QTest::newRow("empty value") << "q --lang=" << QStringList{"q", "--lang"};
}

void TestCommandLine::parsesString() {
  QFETCH(QString, text);
  QFETCH(QStringList, argv);
  QCOMPARE(Argv(Parsed(text)), argv);
}

void TestCommandLine::lastOccurrenceWins() {
  CefRefPtr<CefCommandLine> line = Parsed("q --lang=en-US --type=renderer --flag");
  QCOMPARE(Value(line, "lang"), QString("en-US"));
  // Appending a switch that is already present changes what GetSwitchValue reads: "zh-CN" now wins
  // over the parsed "en-US".
  line->AppendSwitchWithValue("lang", "zh-CN");
  QCOMPARE(Value(line, "lang"), QString("zh-CN"));
  QVERIFY(line->HasSwitch("flag"));
  QCOMPARE(Value(line, "flag"), QString());
  QVERIFY(!line->HasSwitch("Type"));  // names are case-sensitive
  QVERIFY(!line->HasSwitch("missing"));
  QCOMPARE(Value(line, "missing"), QString());
  QCOMPARE(QString::fromStdU16String(line->GetProgram().ToString16()), QString("q"));
}

void TestCommandLine::argvMatchesString() {
  const char* argv[] = {"/bin/q", "--type=renderer", "--renderer-client-id=7", "--lang=zh-CN"};
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  // The count 4 must match the number of words in the array above.
  line->InitFromArgv(4, argv);
  QCOMPARE(Argv(line), (QStringList{"/bin/q", "--type=renderer", "--renderer-client-id=7", "--lang=zh-CN"}));
  QCOMPARE(Value(line, "renderer-client-id"), QString("7"));
}

void TestCommandLine::stringRoundTrips_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("simple") << "q --a=1 --b";
  QTest::newRow("blanks in value") << "q --host-resolver-rules=\"MAP x.test 127.0.0.1\" --c";
  QTest::newRow("blanks in program and argument") << "\"/opt/my app/q\" --a -- \"my page.html\"";
  // Escaped quotes and trailing backslashes must survive quoting in the string form, or parsing it
  // again would split or merge words.
  QTest::newRow("quotes and backslashes in values") << "q \"--agent=say \\\"hi\\\"\" --dir=C:\\x\\ -- \"a b\\\\\"";
}

// The string form parses back to the same words.
void TestCommandLine::stringRoundTrips() {
  QFETCH(QString, text);
  CefRefPtr<CefCommandLine> line = Parsed(text);
  CefRefPtr<CefCommandLine> again = CefCommandLine::CreateCommandLine();
  // Only the word lists are compared, so the string form may differ from the input text as long as
  // it parses back the same.
  again->InitFromString(line->GetCommandLineString());
  QCOMPARE(Argv(again), Argv(line));
}

// Chromium's flag variable takes every switch, without the program or plain arguments; values
// with blanks are quoted so that Chromium keeps them whole.
void TestCommandLine::chromiumFlagsQuoteBlanks() {
  CefRefPtr<CefCommandLine> line =
      Parsed("/bin/q --lang=en-US --host-resolver-rules=\"MAP a.test 127.0.0.1\" page.html");
  line->AppendSwitchWithValue("lang", "zh-CN");
  line->AppendSwitch("no-zygote");
  // Both lang switches stay, in the order they were added, while /bin/q and page.html are left
  // out.
  QCOMPARE(cef_internal::chromiumFlags(line),
           QByteArray("--lang=en-US --host-resolver-rules=\"MAP a.test 127.0.0.1\" --lang=zh-CN --no-zygote"));
}

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
