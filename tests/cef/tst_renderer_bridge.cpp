#include <QLocalServer>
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
  void cleanupTestCase();

 private:
  QJsonObject createContext(const QJsonArray& baked = {});
  CefRefPtr<ClientAppRenderer> m_app;
  std::unique_ptr<cef_internal::RendererBridge> m_bridge;
};

namespace {

// Sleeps inside Execute: stands for a renderer that does not answer in time.
struct SlowHandler : public CefV8Handler {
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    QThread::msleep(arguments.empty() ? 0 : 1200);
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
  const QString script = cef_internal::PageScriptForExtension(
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
  const QString two = cef_internal::PageScriptForExtension("a\"b", "native  function F ( ) ;native function G();", &names);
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
  QCOMPARE(browser->relay(pid, Request("x:test/slow:Slow", R"(["i",1])")), QByteArray());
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

// This process's endpoint outlives the test otherwise (its thread never stops).
void TestRendererBridge::cleanupTestCase() {
  QLocalServer::removeServer(bridge_wire::RendererEndpointName(QCoreApplication::applicationPid()));
}

QTEST_GUILESS_MAIN(TestRendererBridge)
#include "tst_renderer_bridge.moc"
