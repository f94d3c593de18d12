#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include "app/logger.h"
#include "cef/bridge_wire.h"
#include "cef/browser_bridge.h"
#include "cef/renderer_bridge.h"
#include "cef/v8_extension_registry.h"
#include "ceffile/client_app_renderer.h"

// The renderer side of the script bridge with the program's own renderer application, and the
// browser's relay to it over a real local socket within this process.
class TestRendererBridge : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void extensionBecomesPageScript();
  void contextCarriesGlobalsAndMissingExtensions();
  void calls_data();
  void calls();
  void unknownFunctionIsUndefined();
  void forgetsOldestContexts();
  void relayOverSocket();
  void slowAnswerEndsInTime();
  void hugeArgumentSurvives();
  void mainThreadRunsDuringCall();
  void nestedRelays_data();
  void nestedRelays();
  void quitEndsTheWait();
  void cleanupTestCase();

 private:
  QJsonObject createContext(const QJsonArray& baked = {});
  CefRefPtr<ClientAppRenderer> m_app;
  std::unique_ptr<cef_internal::RendererBridge> m_bridge;
};

namespace {

// Sleeps inside Execute for as many milliseconds as its argument says: stands for a renderer that is
// slow or does not answer in time.
struct SlowHandler : public CefV8Handler {
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    QThread::msleep(arguments.empty() ? 0 : arguments.at(0)->GetIntValue());
    retval = CefV8Value::CreateString("late");
    return true;
  }
  IMPLEMENT_REFCOUNTING(SlowHandler);
};

// The renderer application plus a slow function on every global, for the timeout test.
class TestApp : public ClientAppRenderer {
 public:
  void OnWebKitInitialized() override {
    ClientAppRenderer::OnWebKitInitialized();
    CefRegisterExtension("test/slow", "var slow = function(x) { native function Slow(); return Slow(x); };",
                         new SlowHandler());
  }
};

QByteArray Request(const QString& id, const QString& args) {
  return QStringLiteral("{\"op\":\"call\",\"fn\":\"%1\",\"args\":[%2]}").arg(id, args).toUtf8();
}

QByteArray SlowRequest(int ms) { return Request("x:test/slow:Slow", QStringLiteral("[\"i\",%1]").arg(ms)); }

// A second renderer endpoint: answers every request with itself after the delay the request names
// (its text is a number of milliseconds), one connection at a time, with blocking reads.
class EchoRenderer : public QThread {
 public:
  static constexpr qint64 kPid = 0x7ffffe00;
  EchoRenderer() { start(); m_ready.acquire(); }
  ~EchoRenderer() override {
    requestInterruption();
    wait();
    QLocalServer::removeServer(bridge_wire::RendererEndpointName(kPid));
  }

 protected:
  void run() override {
    QLocalServer server;
    QLocalServer::removeServer(bridge_wire::RendererEndpointName(kPid));
    server.listen(bridge_wire::RendererEndpointName(kPid));
    m_ready.release();
    while (!isInterruptionRequested()) {
      if (!server.waitForNewConnection(50))
        continue;
      std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
      QByteArray request;
      while (!isInterruptionRequested() && socket->state() == QLocalSocket::ConnectedState) {
        if (!bridge_wire::ReadFrame(socket.get(), &request, QDeadlineTimer(50)))
          continue;
        QThread::msleep(request.toULong());
        bridge_wire::WriteFrame(socket.get(), "echo " + request, QDeadlineTimer(1000));
      }
    }
  }

 private:
  QSemaphore m_ready;
};

}  // namespace

void TestRendererBridge::initTestCase() {
  m_app = new TestApp();
  m_app->OnWebKitInitialized();
  m_bridge.reset(new cef_internal::RendererBridge(m_app.get()));
  cef_internal::StartRendererEndpoint(m_app.get());
}

QJsonObject TestRendererBridge::createContext(const QJsonArray& baked) {
  const QByteArray request = QJsonDocument(QJsonObject{{"op", "context"}, {"baked", baked}}).toJson();
  return QJsonDocument::fromJson(m_bridge->answer(request)).object();
}

void TestRendererBridge::extensionBecomesPageScript() {
  QStringList names;
  const QString script = cef_internal::pageScriptForExtension(
      "v8/app",
      "var app;if (!app)    app = {};(function() {    app.GetId = function() {        native function GetId();"
      "        return GetId();    };})();",
      &names);
  QCOMPARE(names, QStringList{"GetId"});
  QCOMPARE(script,
           QString("var app;if (!app)    app = {};(function() {    app.GetId = function() {        "
                   "var __quillmereArgs_GetId = typeof arguments === 'object' ? arguments : undefined; "
                   "function GetId() { return __quillmereNative(\"x:v8/app:GetId\", arguments.length || "
                   "!__quillmereArgs_GetId ? arguments : __quillmereArgs_GetId); }"
                   "        return GetId();    };})();"));

  names.clear();
  const QString two = cef_internal::pageScriptForExtension("a\"b", "native  function F ( ) ;native function G();", &names);
  QVERIFY2(two.contains("function F() { return __quillmereNative(\"x:a\\\"b:F\", ") &&
               two.contains("function G() { return __quillmereNative(\"x:a\\\"b:G\", ") && !two.contains("native"),
           qPrintable(two));
  QCOMPARE(names, (QStringList{"F", "G"}));
}

void TestRendererBridge::contextCarriesGlobalsAndMissingExtensions() {
  const QJsonObject context = createContext();
  const QJsonArray globals = context.value("globals").toArray();
  QCOMPARE(globals.size(), 1);
  QCOMPARE(globals.at(0)["name"].toString(), QString("NativeLogin"));
  QVERIFY(globals.at(0)["fn"].toString().endsWith(":NativeLogin"));
  QVERIFY(!globals.at(0).toObject().contains("readOnly"));
  QCOMPARE(context.value("extensions").toArray().size(), 2);

  const QJsonObject baked = createContext(QJsonArray{"v8/app"});
  const QJsonArray extensions = baked.value("extensions").toArray();
  QCOMPARE(extensions.size(), 1);
  QVERIFY(extensions.at(0).toString().startsWith("var slow"));
  QVERIFY(baked.value("globals").toArray().at(0)["fn"] != globals.at(0)["fn"]);
}

void TestRendererBridge::calls_data() {
  QTest::addColumn<QString>("function");
  QTest::addColumn<QString>("args");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QStringList>("log");
  const QStringList login{"Execute in, name is :NativeLogin", "param：你好a, b"};
  const QStringList loginEmpty{"Execute in, name is :NativeLogin", "param：你好, "};
  const QStringList loginOnly{"Execute in, name is :NativeLogin"};
  QTest::newRow("two strings") << "login" << R"(["s","a"],["s","b"])" << R"(["i",0])" << login;
  QTest::newRow("two numbers") << "login" << R"(["i",1],["d",2.5])" << R"(["i",0])" << loginEmpty;
  QTest::newRow("null and undefined") << "login" << R"(["n"],["u"])" << R"(["i",0])" << loginEmpty;
  QTest::newRow("booleans and objects") << "login" << R"(["b",true],["o"])" << R"(["i",0])" << loginEmpty;
  QTest::newRow("non-finite numbers") << "login" << R"(["d","NaN"],["d","-Infinity"])" << R"(["i",0])"
                                      << loginEmpty;
  QTest::newRow("none") << "login" << "" << R"(["i",2])" << loginOnly;
  QTest::newRow("one") << "login" << R"(["s","a"])" << R"(["i",2])" << loginOnly;
  QTest::newRow("three") << "login" << R"(["s","a"],["s","b"],["s","c"])" << R"(["i",2])" << loginOnly;
  QTest::newRow("GetId with an argument") << "x:v8/app:GetId" << R"(["i",1])" << R"(["u"])"
                                          << QStringList{"Execute in, name is :GetId"};
  QTest::newRow("malformed values") << "login" << R"(7,{"x":1})" << R"(["i",0])" << loginEmpty;
}

void TestRendererBridge::calls() {
  QFETCH(QString, function);
  QFETCH(QString, args);
  QFETCH(QString, answer);
  QFETCH(QStringList, log);
  if (function == "login")
    function = createContext().value("globals").toArray().at(0)["fn"].toString();

  QFile file(QCoreApplication::applicationDirPath() + "/ZULLog/shell_" + Logger::instance()->tag() + ".txt");
  QVERIFY(file.open(QIODevice::ReadOnly));
  file.seek(file.size());
  QCOMPARE(QString::fromUtf8(m_bridge->answer(Request(function, args))), answer);
  QStringList logged;
  for (const QString& line : QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts))
    logged.append(line.mid(line.indexOf("] ") + 2));
  QCOMPARE(logged, log);
}

void TestRendererBridge::unknownFunctionIsUndefined() {
  QCOMPARE(m_bridge->answer(Request("c999999:NativeLogin", "")), QByteArray(R"(["u"])"));
  QCOMPARE(m_bridge->answer("not json"), QByteArray());
  QCOMPARE(m_bridge->answer(R"({"op":"call"})"), QByteArray(R"(["u"])"));
}

void TestRendererBridge::forgetsOldestContexts() {
  const QString oldest = createContext().value("globals").toArray().at(0)["fn"].toString();
  for (int i = 0; i < cef_internal::RendererBridge::kMaxContexts; ++i)
    createContext();
  QCOMPARE(m_bridge->answer(Request(oldest, "")), QByteArray(R"(["u"])"));
}

void TestRendererBridge::relayOverSocket() {
  auto* browser = cef_internal::BrowserBridge::instance();
  const qint64 pid = QCoreApplication::applicationPid();
  const QByteArray created = browser->relay(pid, R"({"op":"context","baked":["v8/app"]})");
  const QString login = QJsonDocument::fromJson(created).object()["globals"].toArray().at(0).toObject().value("fn").toString();
  QVERIFY2(!login.isEmpty(), created.constData());
  QCOMPARE(browser->relay(pid, Request(login, R"(["s","a"],["s","b"])")), QByteArray(R"(["i",0])"));
  const QJsonArray id = QJsonDocument::fromJson(browser->relay(pid, Request("x:v8/app:GetId", ""))).array();
  QCOMPARE(id.at(0).toString(), QString("s"));
  QVERIFY(id.at(1).toString().startsWith("{\n    \"Adapter\": \""));
  // No renderer with that id: no answer, at once.
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(0x7ffffff0, Request(login, "")), QByteArray());
  QVERIFY(timer.elapsed() < 500);
}

void TestRendererBridge::slowAnswerEndsInTime() {
  auto* browser = cef_internal::BrowserBridge::instance();
  const qint64 pid = QCoreApplication::applicationPid();
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(pid, SlowRequest(1200)), QByteArray());
  QVERIFY(timer.elapsed() < 2 * cef_internal::BrowserBridge::kRequestTimeoutMs);
  // The late answer is never taken for a later request's.
  QCOMPARE(browser->relay(pid, Request("x:test/slow:Slow", "")), QByteArray(R"(["s","late"])"));
  QCOMPARE(browser->relay(pid, Request("x:test/slow:Slow", "")), QByteArray(R"(["s","late"])"));
}

void TestRendererBridge::hugeArgumentSurvives() {
  auto* browser = cef_internal::BrowserBridge::instance();
  const qint64 pid = QCoreApplication::applicationPid();
  const QString login = QJsonDocument::fromJson(browser->relay(pid, R"({"op":"context","baked":[]})"))
                            .object()["globals"].toArray().at(0).toObject().value("fn")
                            .toString();
  const QString big(1 << 20, QChar(0x4e00));
  const QByteArray args = QJsonDocument(QJsonArray{QJsonArray{"s", big}, QJsonArray{"s", "b"}}).toJson();
  QCOMPARE(browser->relay(pid, Request(login, QString::fromUtf8(args.mid(1, args.size() - 3)))),
           QByteArray(R"(["i",0])"));
}

// The browser's thread keeps running its events while a call is in flight, and the call still gets
// its answer.
void TestRendererBridge::mainThreadRunsDuringCall() {
  auto* browser = cef_internal::BrowserBridge::instance();
  int ticks = 0;
  QTimer ticker;
  connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(QCoreApplication::applicationPid(), SlowRequest(300)), QByteArray(R"(["s","late"])"));
  QVERIFY(timer.elapsed() >= 300);
  QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

// A call made while another waits (another page's, from the nested event loop): each gets its own
// answer, and the outer one never ends much after its own deadline because of the inner one.
void TestRendererBridge::nestedRelays_data() {
  QTest::addColumn<int>("outerMs");      // how long the outer call's renderer takes
  QTest::addColumn<int>("startInnerMs"); // when the inner call starts
  QTest::addColumn<qint64>("innerPid");
  QTest::addColumn<int>("innerMs");      // how long the inner call's renderer takes
  QTest::addColumn<QByteArray>("outerAnswer");
  QTest::addColumn<QByteArray>("innerAnswer");
  QTest::addColumn<int>("maxTotalMs");
  const qint64 echo = EchoRenderer::kPid;
  const qint64 self = QCoreApplication::applicationPid();
  const int bound = cef_internal::BrowserBridge::kRequestTimeoutMs;
  QTest::newRow("outer answered during inner") << 100 << 20 << echo << 300 << QByteArray(R"(["s","late"])")
                                               << QByteArray("echo 300") << bound;
  QTest::newRow("inner answered first") << 400 << 20 << echo << 50 << QByteArray(R"(["s","late"])")
                                        << QByteArray("echo 50") << bound;
  QTest::newRow("inner outlasts outer deadline") << 1500 << 600 << echo << 900 << QByteArray() << QByteArray()
                                                 << bound + 250;
  QTest::newRow("same renderer again") << 300 << 20 << self << 0 << QByteArray(R"(["s","late"])") << QByteArray()
                                       << bound;
}

void TestRendererBridge::nestedRelays() {
  QFETCH(int, outerMs);
  QFETCH(int, startInnerMs);
  QFETCH(qint64, innerPid);
  QFETCH(int, innerMs);
  QFETCH(QByteArray, outerAnswer);
  QFETCH(QByteArray, innerAnswer);
  QFETCH(int, maxTotalMs);
  EchoRenderer echo;
  auto* browser = cef_internal::BrowserBridge::instance();
  QByteArray inner = "not run";
  QTimer::singleShot(startInnerMs, [&] { inner = browser->relay(innerPid, QByteArray::number(innerMs)); });
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(QCoreApplication::applicationPid(), SlowRequest(outerMs)), outerAnswer);
  QVERIFY2(timer.elapsed() < maxTotalMs, qPrintable(QString::number(timer.elapsed())));
  QCOMPARE(inner, innerAnswer);
  // Whatever was late is never taken for the next answers.
  QCOMPARE(browser->relay(QCoreApplication::applicationPid(), SlowRequest(0)), QByteArray(R"(["s","late"])"));
  QCOMPARE(browser->relay(EchoRenderer::kPid, "0"), QByteArray("echo 0"));
}

// Quitting ends every event loop; a call in flight ends at once without an answer. Runs last: the
// application stays quitting.
void TestRendererBridge::quitEndsTheWait() {
  auto* browser = cef_internal::BrowserBridge::instance();
  QTimer::singleShot(100, qApp, &QCoreApplication::quit);
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(QCoreApplication::applicationPid(), SlowRequest(800)), QByteArray());
  QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
  // Calls made while the application quits end at once.
  timer.restart();
  QCOMPARE(browser->relay(QCoreApplication::applicationPid(), SlowRequest(0)), QByteArray());
  QVERIFY(timer.elapsed() < 100);
}

// This process's endpoint outlives the test otherwise (its thread never stops).
void TestRendererBridge::cleanupTestCase() {
  QLocalServer::removeServer(bridge_wire::RendererEndpointName(QCoreApplication::applicationPid()));
}

QTEST_GUILESS_MAIN(TestRendererBridge)
#include "tst_renderer_bridge.moc"
