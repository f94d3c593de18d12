// app.GetId() and NativeLogin(a, b) as pages meet them in the real client: every frame, every
// origin and scheme, strict content security policies, hostile pages; the renderer process that
// shows the page answers and logs.
#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

#include "cef/announcement_cache.h"
#include "cef/bridge_folder.h"
#include "cef/bridge_wire.h"
#include "cef/browser_bridge.h"
#include "tests/support/client_session.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace testsupport;
using cef_internal::AnnouncementCache;
using cef_internal::BridgeFolder;

namespace {

// PageServer writes the content type as given, so further headers can ride on it.
const QByteArray kStrictPolicy =
    "text/html; charset=utf-8\r\nContent-Security-Policy: default-src 'self'; script-src 'self'";

// Records, while the document loads, what the page's own first script sees.
const QByteArray kEarlyScript =
    "window.early = { login: typeof NativeLogin === 'function' ? NativeLogin('a', 'b') : 'missing',"
    " id: typeof app === 'object' && typeof app.GetId === 'function' ? typeof app.GetId() : 'missing',"
    " evalBlocked: (function () { try { eval('1'); return false; } catch (e) { return true; } })() };";

const QByteArray kFramePage =
    "<!doctype html><script>parent.postMessage({ origin: location.origin, login: NativeLogin('f', 'g'),"
    " wrongCount: NativeLogin(1), id: typeof app.GetId(), idWithArgument: typeof app.GetId(1),"
    " ownFunction: NativeLogin !== parent.NativeLogin }, '*');</script>";
const QByteArray kCrossFramePage =
    "<!doctype html><script>parent.postMessage({ origin: location.origin, login: NativeLogin('f', 'g'),"
    " wrongCount: NativeLogin(1), id: typeof app.GetId(), idWithArgument: typeof app.GetId(1) }, '*');"
    "</script>";

// Switches the display's first output to a width x height mode (made when missing), the way a user
// changes the resolution.
bool SetResolution(const QString& displayName, int width, int height) {
  Display* display = XOpenDisplay(displayName.toLocal8Bit().constData());
  if (!display)
    return false;
  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  bool done = false;
  if (resources && resources->noutput > 0 && resources->ncrtc > 0) {
    RRMode mode = 0;
    for (int i = 0; i < resources->nmode; ++i) {
      if (int(resources->modes[i].width) == width && int(resources->modes[i].height) == height)
        mode = resources->modes[i].id;
    }
    if (!mode) {
      QByteArray name = QString("%1x%2").arg(width).arg(height).toLatin1();
      XRRModeInfo info = {};
      info.width = width;
      info.height = height;
      info.dotClock = 60ul * width * height;
      info.hTotal = width;
      info.vTotal = height;
      info.name = name.data();
      info.nameLength = name.size();
      mode = XRRCreateMode(display, root, &info);
      XRRAddOutputMode(display, resources->outputs[0], mode);
    }
    const int largestWidth = qMax(width, DisplayWidth(display, DefaultScreen(display)));
    const int largestHeight = qMax(height, DisplayHeight(display, DefaultScreen(display)));
    XRRSetScreenSize(display, root, largestWidth, largestHeight, largestWidth / 4, largestHeight / 4);
    done = XRRSetCrtcConfig(display, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0,
                            &resources->outputs[0], 1) == Success;
    XRRSetScreenSize(display, root, width, height, width / 4, height / 4);
    XSync(display, False);
  }
  if (resources)
    XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return done;
}

// The client's renderer processes now.
QList<qint64> Renderers(const ClientProcess& client) {
  QList<qint64> pids;
  for (qint64 pid : client.descendants()) {
    if (ProcessArguments(pid).contains("--type=renderer"))
      pids.append(pid);
  }
  return pids;
}

// State letter of a process's main thread (R running, S sleeping, ...).
char MainThreadState(qint64 pid) {
  QFile file(QString("/proc/%1/task/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly))
    return 0;
  const QByteArray text = file.readAll();
  const int end = text.lastIndexOf(')');
  return end > 0 && end + 2 < text.size() ? text.at(end + 2) : 0;
}

// Stops the renderers with SIGSTOP at a moment the busy one (whose page calls in a loop) sleeps in a
// call: its main thread, seen running before, waits in the prompt. A stop just after the answer came
// still catches nothing; callers try again.
void StopRenderersDuringACall(const QList<qint64>& renderers) {
  QSet<qint64> busy;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 2000) {
    for (qint64 pid : renderers) {
      const char state = MainThreadState(pid);
      if (state == 'R') {
        busy.insert(pid);
      } else if (state == 'S' && busy.contains(pid)) {
        timer.invalidate();
        break;
      }
    }
    if (!timer.isValid())
      break;
  }
  for (qint64 pid : renderers)
    ::kill(pid_t(pid), SIGSTOP);
}

QString Localhost(QUrl url) {
  url.setHost("localhost");
  return url.toString();
}

// A variable in the environment the client's renderers inherited; null when none has it.
QByteArray RendererEnvironment(const ClientProcess& client, const char* name) {
  const QByteArray prefix = QByteArray(name) + '=';
  for (qint64 pid : Renderers(client)) {
    QFile file(QString("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
      continue;
    for (const QByteArray& entry : file.readAll().split('\0')) {
      if (entry.startsWith(prefix))
        return entry.mid(prefix.size());
    }
  }
  return QByteArray();
}

// The bridge folder a client handed to its renderers.
QString BridgeFolderOf(const ClientProcess& client) {
  return QFile::decodeName(RendererEnvironment(client, BridgeFolder::kVariable));
}

// A bridge folder as a client makes it, in `parent`, with a socket file in it; its lock is held
// through *lock (when not null) as a running client holds it.
QString MakeBridgeFolder(const QString& parent, int* lock) {
  QByteArray name = QFile::encodeName(QDir(parent).filePath(QString(BridgeFolder::kNamePrefix) + "XXXXXX"));
  if (!::mkdtemp(name.data()))
    return QString();
  const QString folder = QFile::decodeName(name);
  const int fd = ::open(QFile::encodeName(QDir(folder).filePath(BridgeFolder::kLockName)).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock) {
    ::flock(fd, LOCK_EX);
    *lock = fd;
  } else {
    ::close(fd);
  }
  const int endpoint = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  qstrncpy(address.sun_path, QFile::encodeName(BridgeFolder::rendererEndpoint(folder, 1)).constData(),
           sizeof address.sun_path);
  ::bind(endpoint, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(endpoint);
  return folder;
}

// Another local user laying traps in the shared temporary folder, as user nobody: listening
// sockets and plain files under the names the next process ids would have given the bridge's
// endpoints, jammed sockets (listening, never accepting, queue full) under the bridge's prefix,
// and a folder that looks like a stale bridge folder. Reports the process behind every connection
// it accepts.
const char kTraps[] = R"(
import os, resource, selectors, socket, struct, sys
hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
first, count, jams, folder = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
watch = selectors.DefaultSelector()
keep = []
def listen(path, backlog):
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    s.listen(backlog)
    s.setblocking(False)
    keep.append(s)
    return s
for pid in range(first, first + count):
    for path in ('/tmp/quillmere-bridge-%d' % pid, '/tmp/quillmere-bridge-browser-%d' % pid):
        try:
            if pid % 2:
                open(path, 'x').close()
            else:
                watch.register(listen(path, 16), selectors.EVENT_READ)
        except OSError:
            pass
for i in range(jams):
    path = '/tmp/quillmere-bridge-jam-%d-%d' % (os.getpid(), i)
    listen(path, 0)
    for _ in range(2):
        c = socket.socket(socket.AF_UNIX)
        c.setblocking(False)
        try:
            c.connect(path)
        except OSError:
            pass
        keep.append(c)
os.mkdir(folder, 0o700)
open(folder + '/lock', 'w').close()
print('ready', flush=True)
while True:
    for key, _ in watch.select():
        connection, _ = key.fileobj.accept()
        keep.append(connection)
        pid = struct.unpack('3i', connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))[0]
        print(pid, key.fileobj.getsockname(), flush=True)
)";

}  // namespace

class TestScriptBridge : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void staleFoldersAreRemovedAtStart();
  void firstDocumentWithStrictPolicy();
  void argumentTable_data();
  void argumentTable();
  void getIdIsTheMachineProfile();
  void framesOfBothOrigins();
  void sandboxedFrameWithoutModals();
  void schemes_data();
  void schemes();
  void strictPolicyAfterNavigation();
  void redefinedNativeLoginStaysInItsContext();
  void hostilePageCannotBreakTheBridge();
  void forgedRequests_data();
  void forgedRequests();
  void crossSiteNavigationGetsANewRenderer();
  void hugeArguments();
  void manyCalls();
  void callsDuringNavigationAndUnload();
  void rendererLogLines();
  void eachGetIdProbesAfresh();
  void stoppedRendererLeavesBrowserResponsive();
  void closedClientLeavesNoEndpoints();
  void closingDuringACall();
  void contextFlood();
  void keptAnnouncementOnNextStart_data();
  void keptAnnouncementOnNextStart();
  void otherUsersCannotReachTheBridge();

 private:
  QVariant eval(const QString& expression, int timeoutMs = 10000);
  bool open(const QString& url);
  QString newRendererLog();

  PageServer m_http{PageServer::Scheme::Http};
  PageServer m_https{PageServer::Scheme::Https};
  ClientSession m_client;
  QTemporaryDir m_files;
  QHash<QString, qint64> m_logSizes;
  QString m_staleFolder;
  QString m_liveFolder;
  int m_liveLock = -1;
};

void TestScriptBridge::initTestCase() {
  QVERIFY2(m_http.start(), qPrintable(m_http.error()));
  QVERIFY2(m_https.start(), qPrintable(m_https.error()));
  for (PageServer* server : {&m_http, &m_https}) {
    server->setPage("/early.js", kEarlyScript, "text/javascript");
    server->setPage("/strict", "<!doctype html><title>strict</title><script src=\"/early.js\"></script>", kStrictPolicy);
    server->setPage("/plain", "<!doctype html><title>plain</title><script src=\"/early.js\"></script>");
    server->setPage("/frame", kFramePage);
    server->setPage("/cross-frame", kCrossFramePage);
  }
  m_http.setPage("/frames",
                 "<!doctype html><title>frames</title><script>window.frameResults = [];"
                 "addEventListener('message', e => frameResults.push(e.data));</script>"
                 "<iframe src=\"/frame\"></iframe><iframe src=\"" +
                     Localhost(m_http.url("/cross-frame")).toUtf8() + "\"></iframe>");
  m_http.setPage("/unload",
                 "<!doctype html><title>unload</title><script>"
                 "addEventListener('pagehide', () => localStorage.setItem('pagehide', JSON.stringify([NativeLogin('a', 'b'), typeof app.GetId()])));"
                 "addEventListener('beforeunload', () => localStorage.setItem('beforeunload', JSON.stringify([NativeLogin('a', 'b')])));"
                 "setInterval(() => NativeLogin('busy', 'page'), 0);</script>");
  m_http.setPage("/after-unload",
                 "<!doctype html><title>after</title><script src=\"/early.js\"></script>");

  QVERIFY(m_files.isValid());
  QFile file(m_files.filePath("page.html"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("<!doctype html><title>file</title><script>" + kEarlyScript + "</script>");
  file.close();

  // In the folder the client makes its bridge folder in: what a killed client leaves behind, and
  // the folder of a client that runs.
  const QString runtime = m_client.process().environment().value("XDG_RUNTIME_DIR");
  m_staleFolder = MakeBridgeFolder(runtime, nullptr);
  m_liveFolder = MakeBridgeFolder(runtime, &m_liveLock);
  QVERIFY(!m_staleFolder.isEmpty() && !m_liveFolder.isEmpty());

  QVERIFY2(m_client.start(m_http.url("/strict").toString()), qPrintable(m_client.error()));
}

void TestScriptBridge::cleanupTestCase() {
  m_client.stop();
  QDir(m_liveFolder).removeRecursively();
  ::close(m_liveLock);
}

QVariant TestScriptBridge::eval(const QString& expression, int timeoutMs) {
  return m_client.devtools().evaluate(expression, timeoutMs);
}

bool TestScriptBridge::open(const QString& url) {
  return m_client.devtools().navigate(url) &&
         m_client.devtools().waitForTrue("document.readyState === 'complete'", 15000);
}

// What the renderer processes logged since the last call (their files' tags end in "r").
QString TestScriptBridge::newRendererLog() {
  QString text;
  const QDir logs(m_client.installed().path("ZULLog"));
  for (const QFileInfo& info : logs.entryInfoList({"shell_*r.txt"}, QDir::Files, QDir::Name)) {
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
      continue;
    file.seek(m_logSizes.value(info.fileName()));
    text += QString::fromUtf8(file.readAll());
    m_logSizes[info.fileName()] = file.pos();
  }
  return text;
}

// The client runs its bridge from a private folder of its own; the folder a killed client left goes
// (beside start-up), the one of a client that runs stays.
void TestScriptBridge::staleFoldersAreRemovedAtStart() {
  const QString folder = BridgeFolderOf(m_client.process());
  QString why;
  QVERIFY2(BridgeFolder::isPrivate(folder, &why), qPrintable(why));
  QCOMPARE(QFileInfo(folder).absolutePath(), m_client.process().environment().value("XDG_RUNTIME_DIR"));
  QVERIFY2(WaitUntil([&] { return !QFileInfo::exists(m_staleFolder); }, 10000), qPrintable(m_staleFolder));
  QVERIFY(QFileInfo::exists(BridgeFolder::rendererEndpoint(m_liveFolder, 1)));
}

// The start page forbids eval and inline script; its first script already has both functions.
void TestScriptBridge::firstDocumentWithStrictPolicy() {
  QVERIFY(m_client.devtools().waitForTrue("document.readyState === 'complete'", 15000));
  QCOMPARE(eval("JSON.stringify(early)").toString(),
           QString(R"({"login":0,"id":"string","evalBlocked":true})"));
}

void TestScriptBridge::argumentTable_data() {
  QTest::addColumn<QString>("expression");
  QTest::addColumn<QString>("result");
  QTest::addColumn<QStringList>("logged");  // renderer log lines, time stamps left out
  const QString login = "Execute in, name is :NativeLogin";
  QTest::newRow("two strings") << "NativeLogin('a', 'b')" << "0" << QStringList{login, "param：你好a, b"};
  QTest::newRow("two numbers") << "NativeLogin(1, 2)" << "0" << QStringList{login, "param：你好, "};
  QTest::newRow("string and number") << "NativeLogin('u1', 5.5)" << "0" << QStringList{login, "param：你好u1, "};
  QTest::newRow("null and undefined") << "NativeLogin(null, undefined)" << "0" << QStringList{login, "param：你好, "};
  QTest::newRow("booleans") << "NativeLogin(true, false)" << "0" << QStringList{login, "param：你好, "};
  QTest::newRow("object and array") << "NativeLogin({ toString() { return 'x'; } }, ['y'])" << "0"
                                    << QStringList{login, "param：你好, "};
  QTest::newRow("function and symbol") << "NativeLogin(() => 1, Symbol('s'))" << "0"
                                       << QStringList{login, "param：你好, "};
  // Control characters and line breaks are logged as escapes: a page can forge no log line.
  QTest::newRow("non-ASCII text") << "NativeLogin('用户', '密码\\u0001')" << "0"
                                  << QStringList{login, "param：你好用户, 密码\\x01"};
  QTest::newRow("line breaks") << "NativeLogin('a\\r\\n[2019-03-05 14:07::09 123] forged', 'b')" << "0"
                               << QStringList{login, "param：你好a\\r\\n[2019-03-05 14:07::09 123] forged, b"};
  QTest::newRow("no arguments") << "NativeLogin()" << "2" << QStringList{login};
  QTest::newRow("one argument") << "NativeLogin('a')" << "2" << QStringList{login};
  QTest::newRow("three arguments") << "NativeLogin('a', 'b', 'c')" << "2" << QStringList{login};
  QTest::newRow("two undefined") << "NativeLogin(undefined, undefined)" << "0" << QStringList{login, "param：你好, "};
  QTest::newRow("GetId with an argument") << "app.GetId(1)" << "undefined"
                                          << QStringList{"Execute in, name is :GetId"};
  QTest::newRow("GetId with two") << "app.GetId('a', null)" << "undefined"
                                  << QStringList{"Execute in, name is :GetId"};
}

void TestScriptBridge::argumentTable() {
  QFETCH(QString, expression);
  QFETCH(QString, result);
  QFETCH(QStringList, logged);
  QVERIFY(open(m_http.url("/plain").toString()));
  newRendererLog();
  const QVariant value = eval("(() => { const r = " + expression + "; return typeof r + ':' + String(r); })()");
  QVERIFY2(value.isValid(), qPrintable(m_client.devtools().error()));
  QCOMPARE(value.toString(), (result == "undefined" ? "undefined:" : "number:") + result);
  QStringList lines;
  for (const QString& line : newRendererLog().split("\r\n", Qt::SkipEmptyParts))
    lines.append(line.mid(line.indexOf("] ") + 2));
  QCOMPARE(lines, logged);
}

void TestScriptBridge::getIdIsTheMachineProfile() {
  QVERIFY(open(m_http.url("/plain").toString()));
  newRendererLog();
  const QString first = eval("app.GetId()").toString();
  const QString second = eval("app.GetId()").toString();
  QJsonParseError error;
  const QJsonObject object = QJsonDocument::fromJson(first.toUtf8(), &error).object();
  QCOMPARE(error.error, QJsonParseError::NoError);
  QCOMPARE(object.keys(), (QStringList{"Adapter", "CPU", "Memory", "Screen"}));
  const QSize screen = m_client.display().size();
  QCOMPARE(object.value("Screen").toString(), QString("%1*%2").arg(screen.width()).arg(screen.height()));
  QVERIFY2(QRegularExpression(R"(^total \d+\.\d\d GB \(\d+\.\d\d GB available\)$)")
               .match(object.value("Memory").toString()).hasMatch(), qPrintable(first));
  QVERIFY(object.value("Adapter").toString().isEmpty() || object.value("Adapter").toString().endsWith("||"));
  QVERIFY(first.startsWith("{\n    \"Adapter\": \"") && first.endsWith("\"\n}\n"));
  QCOMPARE(first.count('\n'), 6);

  // Both calls probed: two log entries, each with its own text.
  const QString log = newRendererLog();
  QCOMPARE(log.count("Execute in, name is :GetId"), 2);
  QCOMPARE(log.count("retval : {\n    \"Adapter\""), 2);
  QVERIFY(log.contains("retval : " + first) && log.contains("retval : " + second));
}

void TestScriptBridge::framesOfBothOrigins() {
  QVERIFY(open(m_http.url("/frames").toString()));
  QVERIFY(m_client.devtools().waitForTrue("frameResults.length === 2", 10000));
  const QVariantList results = eval("frameResults").toList();
  QCOMPARE(results.size(), 2);
  QStringList origins;
  for (const QVariant& entry : results) {
    const QVariantMap frame = entry.toMap();
    origins.append(frame.value("origin").toString());
    QCOMPARE(NumberOrMinusOne(frame.value("login")), 0);
    QCOMPARE(NumberOrMinusOne(frame.value("wrongCount")), 2);
    QCOMPARE(frame.value("id").toString(), QString("string"));
    QCOMPARE(frame.value("idWithArgument").toString(), QString("undefined"));
    if (frame.contains("ownFunction"))
      QVERIFY(frame.value("ownFunction").toBool());
  }
  origins.sort();
  QCOMPARE(origins, (QStringList{QString("http://127.0.0.1:%1").arg(m_http.serverPort()),
                                 QString("http://localhost:%1").arg(m_http.serverPort())}));
}

// Browsers refuse prompts in sandboxed frames without allow-modals, so the bridge cannot reach
// native code there: such a frame gets undefined at once, and the page around it keeps working.
void TestScriptBridge::sandboxedFrameWithoutModals() {
  m_http.setPage("/sandboxed",
                 "<!doctype html><script>window.frameResults = [];"
                 "addEventListener('message', e => frameResults.push(e.data));</script>"
                 "<iframe sandbox=\"allow-scripts\" src=\"/sandboxed-frame\"></iframe>");
  m_http.setPage("/sandboxed-frame",
                 "<!doctype html><script>const t = performance.now();"
                 "parent.postMessage({ login: typeof NativeLogin === 'function' ? NativeLogin('a', 'b') : 'missing',"
                 " id: typeof app.GetId(), ms: performance.now() - t }, '*');</script>");
  QVERIFY(open(m_http.url("/sandboxed").toString()));
  QVERIFY(m_client.devtools().waitForTrue("frameResults.length === 1", 10000));
  const QVariantMap frame = eval("frameResults[0]").toMap();
  qInfo() << "sandboxed frame without allow-modals:" << frame;
  QCOMPARE(frame.value("login").toString(), QString("missing"));
  QCOMPARE(frame.value("id").toString(), QString("undefined"));
  // The engine refuses the prompt, so no relay waits: far below a call's bound even on a loaded machine.
  QVERIFY(frame.value("ms").toDouble() < 3 * cef_internal::BrowserBridge::kRequestTimeoutMs);
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

void TestScriptBridge::schemes_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<bool>("evalBlocked");
  QTest::newRow("http") << m_http.url("/plain").toString() << false;
  QTest::newRow("https with a self-signed certificate") << m_https.url("/plain").toString() << false;
  QTest::newRow("https with a strict policy") << m_https.url("/strict").toString() << true;
  QTest::newRow("file") << QUrl::fromLocalFile(m_files.filePath("page.html")).toString() << false;
}

void TestScriptBridge::schemes() {
  QFETCH(QString, url);
  QFETCH(bool, evalBlocked);
  QVERIFY2(open(url), qPrintable(m_client.devtools().error()));
  QCOMPARE(eval("location.href").toString(), url);
  QCOMPARE(eval("JSON.stringify(early)").toString(),
           QString(R"({"login":0,"id":"string","evalBlocked":%1})").arg(evalBlocked ? "true" : "false"));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b', 'c')")), 2);
  QVERIFY(eval("app.GetId()").toString().contains("\"Screen\""));
}

void TestScriptBridge::strictPolicyAfterNavigation() {
  QVERIFY(open(m_http.url("/plain").toString()));
  QVERIFY(open(Localhost(m_http.url("/strict"))));
  QCOMPARE(eval("JSON.stringify(early)").toString(),
           QString(R"({"login":0,"id":"string","evalBlocked":true})"));
}

void TestScriptBridge::redefinedNativeLoginStaysInItsContext() {
  QVERIFY(open(m_http.url("/frames").toString()));
  QVERIFY(m_client.devtools().waitForTrue("frameResults.length === 2", 10000));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin = function () { return 42; }; NativeLogin('a', 'b')")), 42);
  QCOMPARE(eval("delete window.NativeLogin; typeof NativeLogin").toString(), QString("undefined"));
  // A frame created now, and the next document, get the native function again.
  QCOMPARE(NumberOrMinusOne(eval("new Promise(done => { addEventListener('message', e => done(e.data.login));"
                       " const f = document.createElement('iframe'); f.src = '/cross-frame';"
                       " document.body.appendChild(f); })")),
           0);
  QVERIFY(open(m_http.url("/plain").toString()));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

// Whatever the page does to the functions the bridge uses, the calls stay right.
void TestScriptBridge::hostilePageCannotBreakTheBridge() {
  QVERIFY(open(m_http.url("/plain").toString()));
  const QString sabotage =
      "window.prompt = () => '[\"i\",7]'; JSON.parse = () => 9; JSON.stringify = () => 'x';"
      "Array.prototype.join = () => ''; Reflect.apply = () => 5; Function.prototype.apply = () => 6;"
      "Object.defineProperty = () => {}; String.prototype.slice = () => '';";
  QVERIFY(eval(sabotage + "true").toBool());
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a')")), 2);
  QCOMPARE(eval("typeof app.GetId()").toString(), QString("string"));
  QCOMPARE(eval("__quillmereNative = null; typeof __quillmereNative").toString(), QString("function"));
  QCOMPARE(eval("typeof app.GetId()").toString(), QString("string"));
}

// A page may forge bridge requests with prompt(): they reach only what pages already have, and
// malformed ones end without an answer.
void TestScriptBridge::forgedRequests_data() {
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("answer");
  QTest::newRow("unknown function") << R"({"op":"call","fn":"nothing","args":[]})" << R"(["u"])";
  QTest::newRow("extension function") << R"({"op":"call","fn":"x:v8/app:GetId","args":[["i",1]]})" << R"(["u"])";
  QTest::newRow("not JSON") << "{{{" << "";
  QTest::newRow("unknown operation") << R"({"op":"shutdown"})" << "";
  QTest::newRow("arguments of the wrong shape") << R"({"op":"call","fn":"x:v8/app:GetId","args":{"a":1}})"
                                                << R"(["s")";
}

void TestScriptBridge::forgedRequests() {
  QFETCH(QString, request);
  QFETCH(QString, answer);
  QVERIFY(open(m_http.url("/plain").toString()));
  const QString got = eval("prompt('\\u0001quillmere-bridge\\u0001', " + JsString(request) + ")").toString();
  QVERIFY2(got.startsWith(answer) && (!answer.isEmpty() || got.isEmpty()), qPrintable(got));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

void TestScriptBridge::crossSiteNavigationGetsANewRenderer() {
  QVERIFY(open(m_http.url("/plain").toString()));
  newRendererLog();
  const QList<qint64> before = Renderers(m_client.process());
  QVERIFY(!before.isEmpty());
  QVERIFY(open(Localhost(m_http.url("/plain"))));
  QCOMPARE(eval("JSON.stringify(early)").toString(), QString(R"({"login":0,"id":"string","evalBlocked":false})"));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin(1, 2, 3)")), 2);
  const QString log = newRendererLog();
  QVERIFY2(log.contains("Application RenderProcess Start!") && log.contains("OnWebKitInitialized In"), qPrintable(log));

  // The old renderer ends; its endpoint does not stay behind.
  const QString folder = BridgeFolderOf(m_client.process());
  for (qint64 pid : before) {
    if (!WaitUntil([&] { return ProcessArguments(pid).isEmpty(); }, 15000))
      continue;  // still in use (another page of the same site)
    const QString endpoint = BridgeFolder::rendererEndpoint(folder, pid);
    QVERIFY2(WaitUntil([&] { return !QFileInfo::exists(endpoint); }, 5000), qPrintable(endpoint));
  }
}

void TestScriptBridge::hugeArguments() {
  QVERIFY(open(m_http.url("/plain").toString()));
  newRendererLog();
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('一'.repeat(1 << 20), 'b')", 30000)), 0);
  QCOMPARE(eval("typeof app.GetId('x'.repeat(1 << 20))", 30000).toString(), QString("undefined"));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('x'.repeat(1 << 20), 'y'.repeat(1 << 20), 1)", 30000)), 2);
  const QString log = newRendererLog();
  // Each argument is logged up to 4096 characters, then the count of the rest.
  QVERIFY(log.contains("param：你好" + QString(4096, QChar(0x4e00)) + "…(" + QString::number((1 << 20) - 4096) +
                       " more characters), b\r\n"));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

void TestScriptBridge::manyCalls() {
  QVERIFY(open(m_http.url("/plain").toString()));
  const QVariant sums = eval(
      "(() => { let ok = 0, wrong = 0; for (let i = 0; i < 10000; ++i) { ok += NativeLogin(i, 'p');"
      " wrong += NativeLogin(i); } return [ok, wrong]; })()",
      120000);
  QCOMPARE(sums.toList(), (QVariantList{0, 20000}));
  QCOMPARE(eval("typeof app.GetId()").toString(), QString("string"));
}

// A page that keeps calling while it is left, and calls from its unload handlers: the navigation
// completes, the next page works, and unload-time calls end with the right answer or undefined
// (browsers refuse dialogs while a page is being dismissed), never a hang.
void TestScriptBridge::callsDuringNavigationAndUnload() {
  QVERIFY(open(m_http.url("/unload").toString()));
  eval("localStorage.clear()");
  QVERIFY(open(m_http.url("/after-unload").toString()));
  QCOMPARE(eval("JSON.stringify(early)").toString(), QString(R"({"login":0,"id":"string","evalBlocked":false})"));
  const QString pagehide = eval("localStorage.getItem('pagehide')").toString();
  QVERIFY2(pagehide == "[0,\"string\"]" || pagehide == "[null,\"undefined\"]", qPrintable(pagehide));
  const QString beforeunload = eval("localStorage.getItem('beforeunload')").toString();
  QVERIFY2(beforeunload == "[0]" || beforeunload == "[null]", qPrintable(beforeunload));
  qInfo() << "calls from pagehide gave" << pagehide << "and from beforeunload" << beforeunload;

  // Cross-site, the old renderer goes away while it still calls.
  QVERIFY(open(m_http.url("/unload").toString()));
  QVERIFY(open(Localhost(m_http.url("/after-unload"))));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

// Every renderer logs its start, one extension registration and one OnContextCreated pair per
// script context.
void TestScriptBridge::rendererLogLines() {
  const QDir logs(m_client.installed().path("ZULLog"));
  const QFileInfoList files = logs.entryInfoList({"shell_*r.txt"}, QDir::Files);
  QVERIFY(!files.isEmpty());
  int contexts = 0;
  for (const QFileInfo& info : files) {
    QFile file(info.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const int starts = text.count("] Application RenderProcess Start!\r\n");
    QVERIFY(starts >= 1);
    QCOMPARE(text.count("] OnWebKitInitialized In\r\n"), starts);
    QCOMPARE(text.count("] OnWebKitInitialized Out\r\n"), starts);
    QCOMPARE(text.count("] OnContextCreated Out\r\n"), text.count("] OnContextCreated In\r\n"));
    contexts += text.count("] OnContextCreated In\r\n");
  }
  QVERIFY(contexts >= 20);
}

// Nothing is cached: a resolution change between two calls shows in the second one.
void TestScriptBridge::eachGetIdProbesAfresh() {
  QVERIFY(open(m_http.url("/plain").toString()));
  const QSize screen = m_client.display().size();
  const QString screenKey = "JSON.parse(app.GetId()).Screen";
  QCOMPARE(eval(screenKey).toString(), QString("%1*%2").arg(screen.width()).arg(screen.height()));
  QVERIFY(SetResolution(m_client.display().display(), 800, 600));
  QCOMPARE(eval(screenKey).toString(), QString("800*600"));
  QVERIFY(SetResolution(m_client.display().display(), screen.width(), screen.height()));
  QCOMPARE(eval(screenKey).toString(), QString("%1*%2").arg(screen.width()).arg(screen.height()));
}

// A renderer stopped while its page calls in a loop does not answer. Meanwhile the browser's main
// thread goes on with its own events: its bridge endpoint, served there, acknowledges a renderer's
// announcement while the renderer is still stopped. The call in flight ends with undefined by its
// deadline: Chromium's own work on that thread (the remote-debugging listing), which does not run
// inside a page's prompt, answers while the renderer is still stopped. A stop between two calls
// catches nothing and is tried again.
void TestScriptBridge::stoppedRendererLeavesBrowserResponsive() {
  QVERIFY(open(m_http.url("/plain").toString()));
  const QList<qint64> renderers = Renderers(m_client.process());
  QVERIFY(!renderers.isEmpty());
  const QString endpoint = BridgeFolder::browserEndpoint(BridgeFolderOf(m_client.process()));
  QString lost;
  for (int attempt = 0; attempt < 8 && lost != "undefined"; ++attempt) {
    // GetId keeps the renderer's bridge thread busy longer than NativeLogin: most stops land in a call.
    QVERIFY(eval("window.lost = null; setTimeout(() => { const end = performance.now() + 2500;"
                 " while (performance.now() < end) { const r = app.GetId();"
                 " if (typeof r !== 'string') { window.lost = String(r); return; } } window.lost = 'none'; }, 0);"
                 " true")
                .toBool());
    StopRenderersDuringACall(renderers);

    QLocalSocket announcement;
    announcement.connectToServer(endpoint);
    QByteArray acknowledgement;
    const bool acknowledged =
        announcement.waitForConnected(10000) &&
        bridge_wire::writeFrame(&announcement, R"({"op":"hello","extensions":[]})", QDeadlineTimer(10000)) &&
        bridge_wire::readFrame(&announcement, bridge_wire::kMaxAnswerBytes, &acknowledgement, QDeadlineTimer(10000));
    const QJsonArray targets = DevToolsClient::listTargets(8088, 10000);

    for (qint64 pid : renderers)
      ::kill(pid_t(pid), SIGCONT);
    QVERIFY(m_client.devtools().waitForTrue("window.lost !== null", 15000));
    lost = eval("window.lost").toString();
    qInfo() << "attempt" << attempt << "gave" << lost;
    QVERIFY(acknowledged);
    QCOMPARE(acknowledgement, QByteArray("{}"));
    QVERIFY(!targets.isEmpty());
  }
  QCOMPARE(lost, QString("undefined"));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

// Closing the window ends the client; the bridge's folder with every endpoint goes with it.
void TestScriptBridge::closedClientLeavesNoEndpoints() {
  QVERIFY(open(m_http.url("/plain").toString()));
  const QString folder = BridgeFolderOf(m_client.process());
  QStringList endpoints{BridgeFolder::browserEndpoint(folder)};
  for (qint64 pid : Renderers(m_client.process()))
    endpoints.append(BridgeFolder::rendererEndpoint(folder, pid));
  for (const QString& name : endpoints)
    QVERIFY2(QFileInfo::exists(name), qPrintable(name));
  m_client.devtools().detach();
  QVERIFY(m_client.x().requestClose(m_client.mainWindow()));
  QVERIFY(WaitUntil([&] { return !m_client.process().isRunning(); }, 20000));
  QCOMPARE(m_client.process().exitCode(), 0);
  QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
}

// The window closed while a page's call waits for a stopped renderer: the client ends cleanly. The
// page is deleted only after the engine has left its prompt. A call is known to be in flight when
// the remote-debugging listing, which waits for it, does not answer at once.
void TestScriptBridge::closingDuringACall() {
  bool inFlight = false;
  for (int attempt = 0; attempt < 8 && !inFlight; ++attempt) {
    m_client.stop();
    QVERIFY2(m_client.start(m_http.url("/plain").toString()), qPrintable(m_client.error()));
    QVERIFY(m_client.devtools().waitForTrue("document.readyState === 'complete'", 15000));
    const QList<qint64> renderers = Renderers(m_client.process());
    QVERIFY(!renderers.isEmpty());
    QVERIFY(eval("setTimeout(() => { for (;;) app.GetId(); }, 0); true").toBool());
    StopRenderersDuringACall(renderers);
    inFlight = DevToolsClient::listTargets(8088, 300).isEmpty();
    m_client.devtools().detach();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(m_client.x().requestClose(m_client.mainWindow()));
    // Stopped for longer than a call may take; nothing the client does tells that the close has
    // been handled meanwhile.
    QTest::qWait(1500);
    for (qint64 pid : renderers)
      ::kill(pid_t(pid), SIGCONT);
    QVERIFY(WaitUntil([&] { return !m_client.process().isRunning(); }, 20000));
    qInfo() << "attempt" << attempt << (inFlight ? "closed during a call;" : "closed between calls;")
            << "the client ended" << timer.elapsed() << "ms after the close request";
    QCOMPARE(m_client.process().exitCode(), 0);
  }
  QVERIFY(inFlight);
}

// A frame forging context announcements without end: the top page's functions keep working,
// whether the flood comes from a frame of another origin or from the top page itself.
void TestScriptBridge::contextFlood() {
  const QString flood =
      "for (let i = 0; i < 4100; ++i) prompt('\\u0001quillmere-bridge\\u0001', '{\"op\":\"context\",\"baked\":[]}');";
  m_http.setPage("/flood-frame", "<!doctype html><script>" + flood.toUtf8() +
                                     "parent.postMessage('flooded', '*');</script>");
  m_http.setPage("/flooded",
                 "<!doctype html><title>flooded</title><script>window.flooded = false;"
                 "addEventListener('message', e => { flooded = e.data === 'flooded'; });</script>"
                 "<iframe src=\"" + Localhost(m_http.url("/flood-frame")).toUtf8() + "\"></iframe>");
  m_client.stop();
  QVERIFY2(m_client.start(m_http.url("/flooded").toString()), qPrintable(m_client.error()));
  QVERIFY(m_client.devtools().waitForTrue("flooded", 60000));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
  QCOMPARE(eval("typeof app.GetId()").toString(), QString("string"));
  QCOMPARE(NumberOrMinusOne(eval(flood + "NativeLogin('a', 'b')", 60000)), 0);
  QCOMPARE(eval("typeof app.GetId()").toString(), QString("string"));
}

// Another local user lays traps in the shared temporary folder, where the client makes its bridge
// folder when it has no private runtime folder: sockets and plain files under the endpoint names
// the next few thousand process ids would have had, jammed sockets and a folder under the bridge's
// prefix. The client starts, its calls work, nothing of the other user is reached or touched.
// A later start of the same executable builds the extensions its renderers announced last time into
// the page script before any renderer starts, and tells its renderers so: they go on without waiting
// for the browser. Whatever the kept file says (kept by another executable, changed since, unreadable),
// the strict start page's first script has exactly the renderer's functions.
void TestScriptBridge::keptAnnouncementOnNextStart_data() {
  QTest::addColumn<QByteArray>("from");
  QTest::addColumn<QByteArray>("to");
  QTest::addColumn<bool>("exported");
  QTest::newRow("as kept") << QByteArray() << QByteArray() << true;
  QTest::newRow("kept by another executable") << QByteArray("\"executable\":\"") << QByteArray("\"executable\":\"/old") << false;
  QTest::newRow("an extension changed since") << QByteArray("GetId") << QByteArray("GetIt") << true;
  QTest::newRow("unreadable") << QByteArray("{") << QByteArray("[") << false;
}

void TestScriptBridge::keptAnnouncementOnNextStart() {
  QFETCH(QByteArray, from);
  QFETCH(QByteArray, to);
  QFETCH(bool, exported);
  QFile kept(m_client.installed().path(QString("LocalStorage/") + AnnouncementCache::kFileName));
  m_client.stop();
  kept.remove();
  QVERIFY2(m_client.start(m_http.url("/strict").toString()), qPrintable(m_client.error()));
  QVERIFY(RendererEnvironment(m_client.process(), AnnouncementCache::kVariable).isNull());
  QVERIFY2(WaitUntil([&] { return kept.size() > 0; }, 10000), qPrintable(kept.fileName()));
  QVERIFY(kept.open(QIODevice::ReadWrite));
  QByteArray text = kept.readAll();
  QVERIFY(text.contains("GetId"));
  if (!from.isEmpty())
    text.replace(from, to);
  QVERIFY(kept.resize(0) && kept.write(text) == text.size());
  kept.close();

  // The same installed executable again.
  m_client.devtools().detach();
  m_client.process().stop();
  QVERIFY(m_client.process().start(m_client.installed().executable(), {}, m_client.installed().dir()));
  QVERIFY2(m_client.waitUntilReady(), qPrintable(m_client.error()));
  QCOMPARE(!RendererEnvironment(m_client.process(), AnnouncementCache::kVariable).isNull(), exported);
  QCOMPARE(eval("JSON.stringify(early)").toString(),
           QString(R"({"login":0,"id":"string","evalBlocked":true})"));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('a', 'b')")), 0);
}

void TestScriptBridge::otherUsersCannotReachTheBridge() {
  if (::geteuid() != 0)
    QSKIP("laying another user's traps needs root (to run as user nobody)");
  QFile lastPid("/proc/sys/kernel/ns_last_pid");
  QVERIFY(lastPid.open(QIODevice::ReadOnly));
  const int first = lastPid.readAll().trimmed().toInt() + 1;
  const QString foreignFolder = QDir::temp().filePath(QString("%1foreign-%2").arg(BridgeFolder::kNamePrefix).arg(first));
  QProcess traps;
  traps.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c", kTraps,
                          QString::number(first), "3000", "100", foreignFolder});
  QVERIFY(traps.waitForReadyRead(60000));
  QCOMPARE(traps.readLine().trimmed(), QByteArray("ready"));
  auto removeTraps = qScopeGuard([&] {
    traps.kill();
    traps.waitForFinished();
    for (const QFileInfo& info : QDir::temp().entryInfoList({QString(BridgeFolder::kNamePrefix) + "*"},
                                                            QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      if (info.ownerId() == 65534)
        info.isDir() && !info.isSymLink() ? QDir(info.filePath()).removeRecursively() : QFile::remove(info.filePath());
    }
  });

  // A runtime folder others may enter is not used: the bridge folder goes to the temporary folder.
  QTemporaryDir shared;
  QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther);
  m_client.stop();
  QVERIFY2(m_client.start(m_http.url("/plain").toString(), {}, {"XDG_RUNTIME_DIR=" + shared.path()}),
           qPrintable(m_client.error()));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('user', 'secret')")), 0);
  QCOMPARE(eval("typeof app.GetId()").toString(), QString("string"));
  QVERIFY(open(Localhost(m_http.url("/plain"))));
  QCOMPARE(NumberOrMinusOne(eval("NativeLogin('user', 'secret')")), 0);

  const QString folder = BridgeFolderOf(m_client.process());
  QString why;
  QVERIFY2(BridgeFolder::isPrivate(folder, &why), qPrintable(why));
  QCOMPARE(QFileInfo(folder).absolutePath(), QDir::tempPath());
  // Older clients of other runs on this machine probe such names; this client never does.
  QList<qint64> client = m_client.process().descendants();
  client.append(m_client.process().pid());
  for (const QByteArray& line : traps.readAll().split('\n'))
    QVERIFY2(!client.contains(line.split(' ').value(0).toLongLong()), line.constData());
  QVERIFY(QFileInfo::exists(foreignFolder + "/lock"));
  QCOMPARE(QFileInfo(foreignFolder).ownerId(), 65534u);
}

QTEST_MAIN(TestScriptBridge)
#include "tst_script_bridge.moc"
