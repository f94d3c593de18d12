#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/logger.h"
#include "cef/bridge_folder.h"
#include "cef/bridge_wire.h"
#include "cef/browser_bridge.h"
#include "cef/renderer_bridge.h"
#include "cef/renderer_endpoint.h"
#include "cef/renderer_relay.h"
#include "cef/stale_bridge_folders.h"
#include "cef/v8_extension_registry.h"
#include "ceffile/client_app_renderer.h"

using cef_internal::BridgeFolder;
using cef_internal::BrowserBridge;
using cef_internal::RendererBridge;

// The renderer side of the script bridge with the program's own renderer application, and the
// browser's relay to it over real local sockets: this process is both, and a child process stands
// for a second renderer.
class TestRendererBridge : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void extensionBecomesPageScript();
  void contextCarriesGlobalsAndMissingExtensions();
  void calls_data();
  void calls();
  void unknownFunctionIsUndefined();
  void contextFlood_data();
  void contextFlood();
  void leastUsedOriginsAreForgotten();
  void staleFolders();
  void relayOverSocket();
  void rendererWithoutEndpointSaysWhy_data();
  void rendererWithoutEndpointSaysWhy();
  void foreignEndpointsAreRefused_data();
  void foreignEndpointsAreRefused();
  void stalledConnectionsBlockNoCall_data();
  void stalledConnectionsBlockNoCall();
  void slowAnswerEndsInTime();
  void hugeArguments();
  void mainThreadRunsDuringCall();
  void nestedRelays_data();
  void nestedRelays();
  void quitEndsTheWait();

 private:
  QJsonObject createContext(const QJsonArray& baked = {});
  CefRefPtr<ClientAppRenderer> m_app;
  std::unique_ptr<RendererBridge> m_bridge;
};

namespace {

const QString kOrigin = "http://a.test";
const char kEchoVariable[] = "TST_RENDERER_BRIDGE_ECHO";
const char kStartVariable[] = "TST_RENDERER_BRIDGE_START";

// Released by the main thread; WaitForMain tells whether that happened while the call waited.
QSemaphore g_mainRan;

// Slow(ms) sleeps inside Execute for that many milliseconds: a renderer that is slow or does not
// answer in time. WaitForMain() waits (less than a call may take) for the browser's main thread to
// run an event.
struct TestHandler : public CefV8Handler {
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    if (name == CefString("WaitForMain")) {
      retval = CefV8Value::CreateString(g_mainRan.tryAcquire(1, 900) ? "main ran" : "main blocked");
      return true;
    }
    QThread::msleep(arguments.empty() ? 0 : arguments.at(0)->GetIntValue());
    retval = CefV8Value::CreateString("late");
    return true;
  }
  IMPLEMENT_REFCOUNTING(TestHandler);
};

// The renderer application plus the test functions.
class TestApp : public ClientAppRenderer {
 public:
  void OnWebKitInitialized() override {
    ClientAppRenderer::OnWebKitInitialized();
    CefRegisterExtension("test/slow",
                         "var slow = function(x) { native function Slow(); return Slow(x); };"
                         "var waitForMain = function() { native function WaitForMain(); return WaitForMain(); };",
                         new TestHandler());
  }
};

// Returns a number that grows with each call.
struct CounterHandler : public CefV8Handler {
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&, CefRefPtr<CefV8Value>& retval,
               CefString&) override {
    retval = CefV8Value::CreateInt(++m_calls);
    return true;
  }
  int m_calls = 0;
  IMPLEMENT_REFCOUNTING(CounterHandler);
};

// Every context also gets a function of its own handler, so each context costs the bridge something.
class PerContextApp : public ClientAppRenderer {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    ClientAppRenderer::OnContextCreated(browser, frame, context);
    context->GetGlobal()->SetValue("Own", CefV8Value::CreateFunction("Own", new CounterHandler()),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
  }
};

QByteArray Request(const QString& id, const QString& args, const QString& origin = kOrigin) {
  return bridge_wire::requestFrom(origin, QStringLiteral("{\"op\":\"call\",\"fn\":\"%1\",\"args\":[%2]}").arg(id, args).toUtf8());
}

QByteArray ContextRequest(const QString& origin = kOrigin, bool topLevel = false) {
  return bridge_wire::requestFrom(origin, R"({"op":"context","baked":["v8/app"]})", topLevel);
}

// The function ids of a context's globals, by name.
QHash<QString, QString> Functions(const QByteArray& answer) {
  QHash<QString, QString> ids;
  for (const QJsonValue& global : QJsonDocument::fromJson(answer).object().value("globals").toArray())
    ids.insert(global["name"].toString(), global["fn"].toString());
  return ids;
}

QByteArray SlowRequest(int ms) { return Request("x:test/slow:Slow", QStringLiteral("[\"i\",%1]").arg(ms)); }

qint64 Self() { return QCoreApplication::applicationPid(); }

QString Folder() { return BrowserBridge::instance()->folder(); }

// A second renderer process: this program started again, answering every request with itself after
// the delay the request names (its text after the origin is a number of milliseconds).
class EchoRenderer {
 public:
  EchoRenderer() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kEchoVariable, "1");
    m_process.setProcessEnvironment(environment);
    m_process.start(QCoreApplication::applicationFilePath(), QStringList());
    m_process.waitForReadyRead(10000);
  }
  ~EchoRenderer() {
    m_process.kill();
    m_process.waitForFinished();
  }
  qint64 pid() const { return m_process.processId(); }

  // The child's side: serves every connection at once, so a late answer on one holds up no other.
  static int run() {
    QString why;
    const QString folder = BridgeFolder::inherited(&why);
    QLocalServer server;
    if (folder.isEmpty() || !server.listen(BridgeFolder::rendererEndpoint(folder, Self())))
      return 1;
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
      while (QLocalSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
          QByteArray frame;
          while (bridge_wire::takeFrame(socket, bridge_wire::kMaxRequestBytes, &frame) ==
                 bridge_wire::FrameState::Complete) {
            const QByteArray request = frame.mid(frame.indexOf('\n') + 1);
            QTimer::singleShot(request.toInt(), socket, [socket, request] {
              bridge_wire::queueFrame(socket, "echo " + request);
            });
          }
        });
      }
    });
    std::printf("listening\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
  }

 private:
  QProcess m_process;
};

// An endpoint at the name of renderer `pid` that this process serves, listening as user `uid` (a
// thread can take on another user for itself alone). Counts what reaches it until the connection
// closes.
class ForeignEndpoint : public QThread {
 public:
  ForeignEndpoint(qint64 pid, uid_t uid) : m_name(BridgeFolder::rendererEndpoint(Folder(), pid)), m_uid(uid) {
    start();
    m_ready.acquire();
  }
  ~ForeignEndpoint() override {
    wait();
    QFile::remove(m_name);
  }
  bool listening() const { return m_listening; }
  // Waits until a connection came and closed; -1 when none did. The bytes that reached it otherwise.
  qint64 bytesReceived() {
    wait(10000);
    return m_received;
  }

 protected:
  void run() override {
    QLocalServer server;
    // The effective user listens (the kernel reports it to whoever connects); the socket file is
    // made in the private folder with this process's own rights.
    const uid_t own = ::geteuid();
    ::syscall(SYS_setresuid, -1, m_uid, -1);
    ::syscall(SYS_setfsuid, own);
    m_listening = server.listen(m_name);
    ::syscall(SYS_setresuid, -1, own, -1);
    m_ready.release();
    if (!m_listening || !server.waitForNewConnection(10000))
      return;
    std::unique_ptr<QLocalSocket> socket(server.nextPendingConnection());
    m_received = 0;
    while (socket->state() == QLocalSocket::ConnectedState && socket->waitForReadyRead(10000))
      m_received += socket->readAll().size();
  }

 private:
  QString m_name;
  uid_t m_uid;
  bool m_listening = false;
  qint64 m_received = -1;
  QSemaphore m_ready;
};

}  // namespace

void TestRendererBridge::initTestCase() {
  // The browser side makes the folder and hands it to renderers, as in the client.
  QVERIFY2(!Folder().isEmpty(), "no bridge folder");
  QString why;
  QVERIFY2(BridgeFolder::isPrivate(Folder(), &why), qPrintable(why));
  m_app = new TestApp();
  m_app->OnWebKitInitialized();
  m_bridge.reset(new RendererBridge(m_app.get()));
  cef_internal::startRendererEndpoint(m_app.get());
}

QJsonObject TestRendererBridge::createContext(const QJsonArray& baked) {
  const QByteArray request = QJsonDocument(QJsonObject{{"op", "context"}, {"baked", baked}}).toJson();
  return QJsonDocument::fromJson(m_bridge->answer(bridge_wire::requestFrom(kOrigin, request))).object();
}

// What pages run: every native declaration becomes a call of the bridge under the extension's id.
void TestRendererBridge::extensionBecomesPageScript() {
  QStringList names;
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
  // Every context's NativeLogin has the one handler of the application: one function for all.
  QCOMPARE(baked.value("globals").toArray().at(0)["fn"], globals.at(0)["fn"]);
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

// Unknown functions give undefined; a context's functions answer only documents of its own origin;
// a request without the origin the browser puts in front gets no answer.
void TestRendererBridge::unknownFunctionIsUndefined() {
  const QString login = createContext().value("globals").toArray().at(0)["fn"].toString();
  QCOMPARE(m_bridge->answer(Request(login, R"(["s","a"],["s","b"])")), QByteArray(R"(["i",0])"));
  QCOMPARE(m_bridge->answer(Request(login, R"(["s","a"],["s","b"])", "http://b.test")), QByteArray(R"(["u"])"));
  QCOMPARE(m_bridge->answer(Request("c999999:NativeLogin", "")), QByteArray(R"(["u"])"));
  QCOMPARE(m_bridge->answer(bridge_wire::requestFrom(kOrigin, "not json")), QByteArray());
  QCOMPARE(m_bridge->answer(bridge_wire::requestFrom(kOrigin, R"({"op":"call"})")), QByteArray(R"(["u"])"));
  QCOMPARE(m_bridge->answer(R"({"op":"context","baked":[]})"), QByteArray());
}

// A frame announcing contexts without end (forged with prompt) after the top page announced its own.
// The flood comes from another origin, or from the top page's own. Functions every context shares
// keep working either way; a function of the top page's context alone survives a flood from another
// origin, and the flooding origin forgets its own oldest contexts.
void TestRendererBridge::contextFlood_data() {
  QTest::addColumn<QString>("floodOrigin");
  QTest::addColumn<bool>("topOwnSurvives");
  QTest::newRow("from another origin") << "http://flood.test" << true;
  QTest::newRow("from the top page's origin") << "http://top.test" << false;
}

void TestRendererBridge::contextFlood() {
  QFETCH(QString, floodOrigin);
  QFETCH(bool, topOwnSurvives);
  RendererBridge bridge(new PerContextApp());
  const QHash<QString, QString> top = Functions(bridge.answer(ContextRequest("http://top.test")));
  const QHash<QString, QString> firstFlood = Functions(bridge.answer(ContextRequest(floodOrigin)));
  QVERIFY(!top.value("NativeLogin").isEmpty() && !top.value("Own").isEmpty());
  for (int i = 0; i < 4100; ++i)
    bridge.answer(ContextRequest(floodOrigin));

  QCOMPARE(bridge.answer(Request(top.value("NativeLogin"), R"(["s","a"],["s","b"])", "http://top.test")),
           QByteArray(R"(["i",0])"));
  QCOMPARE(bridge.answer(Request(top.value("Own"), "", "http://top.test")),
           QByteArray(topOwnSurvives ? R"(["i",1])" : R"(["u"])"));
  QCOMPARE(bridge.answer(Request(firstFlood.value("Own"), "", floodOrigin)), QByteArray(R"(["u"])"));
  const QHash<QString, QString> newest = Functions(bridge.answer(ContextRequest(floodOrigin)));
  QCOMPARE(bridge.answer(Request(newest.value("Own"), "", floodOrigin)), QByteArray(R"(["i",1])"));
}

// Origins are bounded too. Of frames' origins, the ones used least recently go first, whoever
// announces new ones; the origin of a page's top-level document is not pushed out by frames of ever
// more origins, only by as many top-level documents of other origins.
void TestRendererBridge::leastUsedOriginsAreForgotten() {
  RendererBridge bridge(new PerContextApp());
  const QString top = Functions(bridge.answer(ContextRequest("http://top.test", true))).value("Own");
  const QString idle = Functions(bridge.answer(ContextRequest("http://idle.test"))).value("Own");
  const QString busy = Functions(bridge.answer(ContextRequest("http://busy.test"))).value("Own");
  for (int i = 0; i < RendererBridge::kMaxOrigins; ++i) {
    bridge.answer(ContextRequest(QString("http://o%1.test").arg(i)));
    if (i % 16 == 0)
      QCOMPARE(bridge.answer(Request(busy, "", "http://busy.test")).left(4), QByteArray(R"(["i")"));
  }
  QCOMPARE(bridge.answer(Request(busy, "", "http://busy.test")).left(4), QByteArray(R"(["i")"));
  QCOMPARE(bridge.answer(Request(idle, "", "http://idle.test")), QByteArray(R"(["u"])"));
  QCOMPARE(bridge.answer(Request(top, "", "http://top.test")), QByteArray(R"(["i",1])"));
  for (int i = 0; i < RendererBridge::kMaxTopLevelOrigins; ++i)
    bridge.answer(ContextRequest(QString("http://top%1.test").arg(i), true));
  QCOMPARE(bridge.answer(Request(top, "", "http://top.test")), QByteArray(R"(["u"])"));
}

// A renderer whose folder is missing, not a directory of its own or open to others serves nothing
// and says why in its shell log.
void TestRendererBridge::rendererWithoutEndpointSaysWhy_data() {
  QTest::addColumn<QString>("folder");  // "-" for none
  QTest::addColumn<QString>("why");
  static QTemporaryDir scratch;
  const QString open = scratch.filePath("open");
  QDir().mkdir(open);
  QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
  const QString file = scratch.filePath("file");
  QFile(file).open(QIODevice::WriteOnly);
  const QString link = scratch.filePath("link");
  QFile::link(Folder(), link);
  QTest::newRow("none handed down") << "-" << "no endpoint folder was handed down";
  QTest::newRow("open to others") << open << "is open to other users";
  QTest::newRow("a plain file") << file << "is not a directory";
  QTest::newRow("a link to a private folder") << link << "is not a directory";
  if (::geteuid() == 0) {
    const QString foreign = scratch.filePath("foreign");
    QDir().mkdir(foreign);
    QFile::setPermissions(foreign, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0)
      QTest::newRow("another user's") << foreign << "belongs to user 65534";
  }
}

void TestRendererBridge::rendererWithoutEndpointSaysWhy() {
  QFETCH(QString, folder);
  QFETCH(QString, why);
  QProcess renderer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kStartVariable, "1");
  if (folder == "-")
    environment.remove(BridgeFolder::kVariable);
  else
    environment.insert(BridgeFolder::kVariable, folder);
  renderer.setProcessEnvironment(environment);
  renderer.start(QCoreApplication::applicationFilePath(), QStringList());
  QVERIFY(renderer.waitForFinished(30000));
  QCOMPARE(renderer.exitCode(), 0);
  const QString tag = QString::fromUtf8(renderer.readAllStandardOutput().trimmed());
  QFile log(QCoreApplication::applicationDirPath() + "/ZULLog/shell_" + tag + ".txt");
  QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
  const QString text = QString::fromLocal8Bit(log.readAll());
  QVERIFY2(text.contains("] Script bridge off: ") && text.contains(why), qPrintable(text));
}

// What clients leave in the folder bridge folders are made in: only this user's folders whose lock
// nobody holds go; a client's live folder, a folder made a moment ago, another user's folder, one
// open to others, links and plain files stay.
void TestRendererBridge::staleFolders() {
  QTemporaryDir parent;
  QFile::setPermissions(parent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  auto make = [&](const QString& name, bool withLock) {
    const QString folder = parent.filePath(BridgeFolder::kNamePrefix + name);
    QDir().mkdir(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (withLock)
      QFile(QDir(folder).filePath(BridgeFolder::kLockName)).open(QIODevice::WriteOnly);
    QFile(QDir(folder).filePath("renderer-1")).open(QIODevice::WriteOnly);
    return folder;
  };
  const QString stale = make("stale", true);
  const QString live = make("live", true);
  const int lock = ::open(QFile::encodeName(QDir(live).filePath(BridgeFolder::kLockName)).constData(), O_RDWR);
  QVERIFY(::flock(lock, LOCK_EX | LOCK_NB) == 0);
  const QString fresh = make("fresh", false);
  const QString openToOthers = make("open", true);
  QVERIFY(QFile::setPermissions(openToOthers, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
  QVERIFY(QFile::link(make("target", true), parent.filePath(QString(BridgeFolder::kNamePrefix) + "link")));
  QVERIFY(QFile(parent.filePath(QString(BridgeFolder::kNamePrefix) + "file")).open(QIODevice::WriteOnly));
  QString foreign;
  if (::geteuid() == 0) {
    foreign = make("foreign", true);
    QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
  }

  QCOMPARE(cef_internal::removeStaleBridgeFolders(parent.path(), QDeadlineTimer(0)), 0);
  QVERIFY(QFileInfo::exists(stale));
  // The target of the link is itself a stale folder and goes; the link stays.
  QCOMPARE(cef_internal::removeStaleBridgeFolders(parent.path(), QDeadlineTimer(10000)), 2);
  QVERIFY(!QFileInfo::exists(stale));
  for (const QString& kept : {live, fresh, openToOthers, parent.filePath(QString(BridgeFolder::kNamePrefix) + "link"),
                              parent.filePath(QString(BridgeFolder::kNamePrefix) + "file"), foreign}) {
    if (!kept.isEmpty())
      QVERIFY2(QFileInfo(kept).isSymLink() || QFileInfo::exists(QDir(kept).filePath("renderer-1")) ||
                   QFileInfo(kept).isFile(),
               qPrintable(kept));
  }
  ::close(lock);
}

void TestRendererBridge::relayOverSocket() {
  auto* browser = BrowserBridge::instance();
  const QString login = Functions(browser->relay(Self(), ContextRequest())).value("NativeLogin");
  QVERIFY(!login.isEmpty());
  QCOMPARE(browser->relay(Self(), Request(login, R"(["s","a"],["s","b"])")), QByteArray(R"(["i",0])"));
  const QJsonArray id = QJsonDocument::fromJson(browser->relay(Self(), Request("x:v8/app:GetId", ""))).array();
  QCOMPARE(id.at(0).toString(), QString("s"));
  QVERIFY(id.at(1).toString().startsWith("{\n    \"Adapter\": \""));
  // No renderer with that id: no answer, without waiting for one.
  QTimer loopTurn;
  loopTurn.setSingleShot(true);
  loopTurn.start(0);
  QCOMPARE(browser->relay(0x7ffffff0, Request(login, "")), QByteArray());
  QVERIFY(loopTurn.isActive());
}

// Endpoints at a renderer's name that are not that renderer: another user's in that very process
// (the kernel names the user that listens), or this user's in another process. The relay sends
// nothing to them and the call ends without an answer; the real renderer is still reached.
void TestRendererBridge::foreignEndpointsAreRefused_data() {
  QTest::addColumn<bool>("anotherUser");
  QTest::newRow("another user") << true;
  QTest::newRow("this user, another process") << false;
}

void TestRendererBridge::foreignEndpointsAreRefused() {
  QFETCH(bool, anotherUser);
  if (anotherUser && ::geteuid() != 0)
    QSKIP("taking on another user needs root");
  EchoRenderer echo;
  QVERIFY(echo.pid() > 0);
  // The foreign endpoint takes the renderer's name; the renderer's own socket is put aside meanwhile.
  const qint64 renderer = anotherUser ? Self() : echo.pid();
  const QString name = BridgeFolder::rendererEndpoint(Folder(), renderer);
  QVERIFY(QFile::rename(name, name + ".aside"));
  {
    ForeignEndpoint foreign(renderer, anotherUser ? 65534 : ::geteuid());
    QVERIFY(foreign.listening());
    cef_internal::RendererRelay relay;
    relay.setFolder(Folder());
    QCOMPARE(relay.relay(renderer, Request("x:v8/app:GetId", "")), QByteArray());
    QCOMPARE(foreign.bytesReceived(), 0);
  }
  QVERIFY(QFile::rename(name + ".aside", name));
  cef_internal::RendererRelay relay;
  relay.setFolder(Folder());
  QVERIFY(relay.relay(Self(), Request("x:v8/app:GetId", "")).startsWith(R"(["s",)"));
  QCOMPARE(relay.relay(echo.pid(), bridge_wire::requestFrom(kOrigin, "0")), QByteArray("echo 0"));
}

// Connections to a renderer's endpoint that stall: one announcing a frame larger than a request may
// be, one stopping in the middle of a frame, one that stays idle. Each is there before the browser
// connects, and the browser's calls are answered all the same. The first is closed as soon as its
// header is read (well before a frame's time is up), the second once a frame's time is up; the
// idle one stays.
void TestRendererBridge::stalledConnectionsBlockNoCall_data() {
  QTest::addColumn<quint32>("announced");
  QTest::addColumn<int>("sent");
  QTest::addColumn<int>("closedWithinMs");  // 0: stays open
  QTest::newRow("announcing 256 MiB") << quint32(256u << 20) << 10 << bridge_wire::kFrameDeadlineMs / 2;
  QTest::newRow("stopping within a 1 MiB frame") << quint32(1u << 20) << 1000 << 5 * bridge_wire::kFrameDeadlineMs;
  QTest::newRow("idle") << quint32(0) << 0 << 0;
}

void TestRendererBridge::stalledConnectionsBlockNoCall() {
  QFETCH(quint32, announced);
  QFETCH(int, sent);
  QFETCH(int, closedWithinMs);
  QLocalSocket stalled;
  stalled.connectToServer(BridgeFolder::rendererEndpoint(Folder(), Self()));
  QVERIFY(stalled.waitForConnected(5000));
  if (announced) {
    char header[4];
    qToBigEndian(announced, header);
    stalled.write(header, 4);
    stalled.write(QByteArray(sent, 'x'));
    QVERIFY(stalled.waitForBytesWritten(5000));
  }
  // A fresh relay connects after the stalled connection.
  cef_internal::RendererRelay relay;
  relay.setFolder(Folder());
  QVERIFY(relay.relay(Self(), Request("x:v8/app:GetId", "")).startsWith(R"(["s",)"));
  QCOMPARE(relay.relay(Self(), SlowRequest(0)), QByteArray(R"(["s","late"])"));
  if (closedWithinMs) {
    QVERIFY(stalled.state() == QLocalSocket::UnconnectedState || stalled.waitForDisconnected(closedWithinMs));
  } else {
    QCOMPARE(stalled.state(), QLocalSocket::ConnectedState);
  }
}

void TestRendererBridge::slowAnswerEndsInTime() {
  auto* browser = BrowserBridge::instance();
  QElapsedTimer timer;
  timer.start();
  // The renderer is busy for half a bound more (and answers the next call after that).
  QCOMPARE(browser->relay(Self(), SlowRequest(BrowserBridge::kRequestTimeoutMs * 3 / 2)), QByteArray());
  // The bound the bridge promises, with room for a loaded machine.
  QVERIFY2(timer.elapsed() < BrowserBridge::kRequestTimeoutMs + 1500, qPrintable(QString::number(timer.elapsed())));
  // The late answer is never taken for a later request's.
  QCOMPARE(browser->relay(Self(), Request("x:test/slow:Slow", "")), QByteArray(R"(["s","late"])"));
  QCOMPARE(browser->relay(Self(), Request("x:test/slow:Slow", "")), QByteArray(R"(["s","late"])"));
}

// Arguments of a megabyte in and out (a request takes several times that); a request larger than a
// renderer takes ends without an answer, and the next call is served.
void TestRendererBridge::hugeArguments() {
  auto* browser = BrowserBridge::instance();
  const QString login = Functions(browser->relay(Self(), ContextRequest())).value("NativeLogin");
  const QString big(1 << 20, QChar(0x4e00));
  const QByteArray args = QJsonDocument(QJsonArray{QJsonArray{"s", big}, QJsonArray{"s", "b"}}).toJson();
  QCOMPARE(browser->relay(Self(), Request(login, QString::fromUtf8(args.mid(1, args.size() - 3)))),
           QByteArray(R"(["i",0])"));
  const QString tooBig(bridge_wire::kMaxRequestBytes, QChar('x'));
  QCOMPARE(browser->relay(Self(), Request(login, "[\"s\",\"" + tooBig + "\"]")), QByteArray());
  QCOMPARE(browser->relay(Self(), Request(login, R"(["s","a"],["s","b"])")), QByteArray(R"(["i",0])"));
}

// The browser's thread runs its events while a call is in flight: the renderer sees an event of that
// thread happen before it answers.
void TestRendererBridge::mainThreadRunsDuringCall() {
  QTimer::singleShot(0, [] { g_mainRan.release(); });
  QCOMPARE(BrowserBridge::instance()->relay(Self(), Request("x:test/slow:WaitForMain", "")),
           QByteArray(R"(["s","main ran"])"));
}

// A call made while another waits (another page's, from the nested event loop): each gets its own
// answer, and the outer one is not held past its own deadline by the inner one.
void TestRendererBridge::nestedRelays_data() {
  QTest::addColumn<int>("outerMs");      // how long the outer call's renderer takes
  QTest::addColumn<int>("startInnerMs"); // when the inner call starts
  QTest::addColumn<bool>("innerToEcho"); // to the other renderer, or to the outer one's again
  QTest::addColumn<int>("innerMs");      // how long the inner call's renderer takes
  QTest::addColumn<QByteArray>("outerAnswer");
  QTest::addColumn<QByteArray>("innerAnswer");
  const int bound = BrowserBridge::kRequestTimeoutMs;
  QTest::newRow("outer answered during inner") << 100 << 20 << true << 300 << QByteArray(R"(["s","late"])")
                                               << QByteArray("echo 300");
  QTest::newRow("inner answered first") << 400 << 20 << true << 50 << QByteArray(R"(["s","late"])")
                                        << QByteArray("echo 50");
  // Started just before the outer deadline, the inner call would run its own full bound past it.
  QTest::newRow("inner outlasts outer deadline") << bound * 3 / 2 << bound - 100 << true << 3000 << QByteArray()
                                                 << QByteArray();
  QTest::newRow("same renderer again") << 300 << 20 << false << 0 << QByteArray(R"(["s","late"])") << QByteArray();
}

void TestRendererBridge::nestedRelays() {
  QFETCH(int, outerMs);
  QFETCH(int, startInnerMs);
  QFETCH(bool, innerToEcho);
  QFETCH(int, innerMs);
  QFETCH(QByteArray, outerAnswer);
  QFETCH(QByteArray, innerAnswer);
  const int bound = BrowserBridge::kRequestTimeoutMs;
  EchoRenderer echo;
  auto* browser = BrowserBridge::instance();
  QByteArray inner = "not run";
  const qint64 innerPid = innerToEcho ? echo.pid() : Self();
  QTimer::singleShot(startInnerMs, [&] {
    inner = browser->relay(innerPid, bridge_wire::requestFrom(kOrigin, QByteArray::number(innerMs)));
  });
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(Self(), SlowRequest(outerMs)), outerAnswer);
  const qint64 outerTook = timer.elapsed();
  QCOMPARE(inner, innerAnswer);
  // Ended by its own deadline (with room for a loaded machine), not by the inner call's, which ends
  // a full bound after it started.
  QVERIFY2(outerTook < bound + (bound - 100) / 2, qPrintable(QString::number(outerTook)));
  // Whatever was late is never taken for the next answers.
  QCOMPARE(browser->relay(Self(), SlowRequest(0)), QByteArray(R"(["s","late"])"));
  QCOMPARE(browser->relay(echo.pid(), bridge_wire::requestFrom(kOrigin, "0")), QByteArray("echo 0"));
}

// Quitting ends every event loop; a call in flight ends then, before its deadline. Runs last: the
// application stays quitting, and calls made then end without waiting.
void TestRendererBridge::quitEndsTheWait() {
  auto* browser = BrowserBridge::instance();
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(browser->relay(Self(), SlowRequest(3000)), QByteArray());
  QVERIFY2(timer.elapsed() < BrowserBridge::kRequestTimeoutMs, qPrintable(QString::number(timer.elapsed())));
  timer.restart();
  QCOMPARE(browser->relay(Self(), SlowRequest(0)), QByteArray());
  QVERIFY2(timer.elapsed() < BrowserBridge::kRequestTimeoutMs, qPrintable(QString::number(timer.elapsed())));
}

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (qEnvironmentVariableIsSet(kEchoVariable))
    return EchoRenderer::run();
  // A renderer starting its endpoint in whatever folder it was handed; prints its log's tag.
  if (qEnvironmentVariableIsSet(kStartVariable)) {
    cef_internal::startRendererEndpoint(new ClientAppRenderer());
    std::printf("%s\n", qPrintable(Logger::instance()->tag()));
    return 0;
  }
  TestRendererBridge test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_renderer_bridge.moc"
