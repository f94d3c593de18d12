/*
 * Checks the SimpleApp CEF application object in two ways. First, its command-line hook appends a
 * fixed list of five switches after whatever the line already holds. Second, it serves as its own
 * browser-process handler and has no render-process handler. Each data row builds a command line
 * with CefCommandLine::InitFromString and runs the hook once, then compares the whole argv and the
 * switch values read back.
 */
#include <QtTest>

#include "ceffile/simple_app.h"

class TestSimpleApp : public QObject {
  Q_OBJECT

 private slots:
  void appendsSwitchesInOrder_data();
  void appendsSwitchesInOrder();
  void isItsOwnBrowserProcessHandler();
};

void TestSimpleApp::appendsSwitchesInOrder_data() {
  QTest::addColumn<QString>("commandLine");
  QTest::addColumn<QStringList>("expectedArgv");
  const QStringList added{"--enable-media-stream=1", "--lang=zh-CN", "--enable-speech-input=1",
                          "--enable-usermedia-screen-capture=1", "--no-proxy-server"};
  // The expected argv is the given words followed by the five switches, so the program name and
  // any earlier switches keep their place in front.
  QTest::newRow("bare") << "quillmere" << QStringList{"quillmere"} + added;
  QTest::newRow("existing lang stays before ours")
      << "quillmere --lang=en-US" << QStringList{"quillmere", "--lang=en-US"} + added;
  QTest::newRow("switches already present are appended again")
      << "quillmere --no-proxy-server --enable-media-stream=0"
      << QStringList{"quillmere", "--no-proxy-server", "--enable-media-stream=0"} + added;
  // CefCommandLine keeps plain arguments apart from switches. As this row expects, it prints them
  // after a "--" separator, so page.html ends up behind the appended switches.
  QTest::newRow("plain arguments stay last")
      << "quillmere --x=1 page.html" << QStringList{"quillmere", "--x=1"} + added + QStringList{"--", "page.html"};
}

// Five switches, in order, whatever the command line holds; the last occurrence is what counts.
void TestSimpleApp::appendsSwitchesInOrder() {
  QFETCH(QString, commandLine);
  QFETCH(QStringList, expectedArgv);
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromString(commandLine.toStdU16String());
  CefRefPtr<SimpleApp> app = new SimpleApp();

  // The hook is called directly with an empty process type. The test starts no CEF runtime around
  // it.
  app->OnBeforeCommandLineProcessing(CefString(), line);

  QStringList argv;
  for (const CefString& word : line->GetArgv())
    argv << QString::fromStdU16String(word.ToString16());
  QCOMPARE(argv, expectedArgv);
  // This holds even in the rows whose line already carried --lang or --enable-media-stream with
  // another value: the appended value is the one read back.
  QCOMPARE(line->GetSwitchValue("lang").ToString(), std::string("zh-CN"));
  QCOMPARE(line->GetSwitchValue("enable-media-stream").ToString(), std::string("1"));
  QVERIFY(line->HasSwitch("no-proxy-server"));
}

void TestSimpleApp::isItsOwnBrowserProcessHandler() {
  CefRefPtr<SimpleApp> app = new SimpleApp();
  CefRefPtr<CefBrowserProcessHandler> first = app->GetBrowserProcessHandler();
  CefRefPtr<CefBrowserProcessHandler> second = app->GetBrowserProcessHandler();
  // The handler is the app object itself, seen through its CefBrowserProcessHandler base, and
  // every call returns that same pointer.
  QVERIFY(first.get() == static_cast<CefBrowserProcessHandler*>(app.get()));
  QVERIFY(first == second);
  QVERIFY(!app->GetRenderProcessHandler());
  // The test passes as long as this call returns.
  first->OnContextInitialized();
}

QTEST_GUILESS_MAIN(TestSimpleApp)
#include "tst_simple_app.moc"
