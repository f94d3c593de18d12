// Times page calls of the script bridge in the real client: 1 000 NativeLogin("a", "b") and 1 000
// app.GetId() calls from a page script, each timed with performance.now(); then the parts of a call
// measured alone in this process: the machine profile probe and the browser-to-renderer socket relay.
// First, start-up's removal of what killed clients left, beside 100 jammed sockets (listening, never
// accepting, queue full) under the bridge's prefix: the time the GUI thread spends on it and the time
// the removal runs, alternated with the former way (a 100 ms connect to each such socket on the GUI
// thread) and with the same scan run on the GUI thread. Then, while a call waits for a renderer that
// does not answer in time, how soon an announcement to the browser's endpoint is acknowledged, and
// when the call ends.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include "cef/bridge_wire.h"
#include <QJsonDocument>
#include <QtAlgorithms>
#include <cstdio>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "cef/bridge_folder.h"
#include "cef/browser_bridge.h"
#include "cef/stale_bridge_folders.h"
#include "cef/renderer_endpoint.h"
#include "ceffile/client_app_renderer.h"
#include "system/client_profile.h"
#include "tests/support/client_session.h"
#include "tests/support/page_server.h"

using namespace testsupport;

namespace {

void Print(const char* what, QVector<double> ms) {
  if (ms.isEmpty()) {
    std::printf("%-44s no figures\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("%-44s n=%d median %.3f ms  p90 %.3f ms  mean %.3f ms\n", what, int(ms.size()), ms.at(ms.size() / 2),
              ms.at(int(ms.size() * 0.9)), sum / ms.size());
}

QVector<double> Figures(const QVariant& list) {
  QVector<double> ms;
  for (const QVariant& v : list.toList()) ms.append(v.toDouble());
  return ms;
}

const char kTimer[] =
    "(fn => { fn(); const ms = []; for (let i = 0; i < 1000; ++i) { const t = performance.now(); fn();"
    " ms.push(performance.now() - t); } return ms; })";

// A socket that listens with a full queue and never accepts: connecting to it waits.
void Jam(const QString& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(server, 0);
  for (int i = 0; i < 2; ++i) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
}

// The former start-up clean-up: each endpoint under the prefix tried with a 100 ms connect.
void ProbeEach(const QString& parent) {
  for (const QFileInfo& entry : QDir(parent).entryInfoList({QString(cef_internal::BridgeFolder::kNamePrefix) + "*"},
                                                           QDir::System)) {
    QLocalSocket probe;
    probe.connectToServer(entry.filePath());
    if (probe.waitForConnected(100))
      probe.abort();
  }
}

void CleanupFigures() {
  QTemporaryDir parent;
  for (int i = 0; i < 100; ++i)
    Jam(QDir(parent.path()).filePath(QString("%1jam-%2").arg(cef_internal::BridgeFolder::kNamePrefix).arg(i)));
  QVector<double> formerGui, inlineGui, gui, total;
  for (int round = 0; round < 2; ++round) {
    QElapsedTimer timer;
    timer.start();
    ProbeEach(parent.path());
    formerGui.append(timer.nsecsElapsed() / 1e6);
    for (int i = 0; i < 5; ++i) {
      // The least that can be built: the same scan run on the GUI thread, with no thread to start.
      timer.restart();
      cef_internal::removeStaleBridgeFolders(parent.path(), QDeadlineTimer(cef_internal::BrowserBridge::kCleanupBudgetMs));
      inlineGui.append(timer.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < 5; ++i) {
      timer.restart();
      QThread* removal = cef_internal::startStaleBridgeFolderRemoval(parent.path(), cef_internal::BrowserBridge::kCleanupBudgetMs);
      gui.append(timer.nsecsElapsed() / 1e6);
      removal->wait();
      total.append(timer.nsecsElapsed() / 1e6);
      delete removal;
    }
  }
  Print("start-up clean-up, former: GUI thread", formerGui);
  Print("start-up clean-up, scan inline: GUI thread", inlineGui);
  Print("start-up clean-up: GUI thread", gui);
  Print("start-up clean-up: removal thread runs", total);
}

// Sleeps for as many milliseconds as its argument says: a renderer that does not answer in time.
struct SlowHandler : public CefV8Handler {
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    QThread::msleep(arguments.empty() ? 0 : arguments.at(0)->GetIntValue());
    retval = CefV8Value::CreateUndefined();
    return true;
  }
  IMPLEMENT_REFCOUNTING(SlowHandler);
};

// Ten calls that the renderer answers too late (after 1.5 bounds); during each, a renderer's
// announcement made from another thread.
void UnansweredCallFigures(cef_internal::BrowserBridge* bridge, qint64 pid) {
  const QString endpoint = cef_internal::BridgeFolder::browserEndpoint(bridge->folder());
  const QByteArray slow = bridge_wire::requestFrom(
      "http://bench.test", QString(R"({"op":"call","fn":"x:bench/slow:Slow","args":[["i",%1]]})")
                               .arg(cef_internal::BrowserBridge::kRequestTimeoutMs * 3 / 2).toUtf8());
  QVector<double> ended, acknowledged;
  for (int i = 0; i < 10; ++i) {
    double ackMs = -1;
    QThread* announcer = QThread::create([&] {
      QThread::msleep(100);
      QElapsedTimer t;
      t.start();
      QLocalSocket socket;
      socket.connectToServer(endpoint);
      QByteArray answer;
      if (socket.waitForConnected(5000) &&
          bridge_wire::writeFrame(&socket, R"({"op":"hello","extensions":[]})", QDeadlineTimer(5000)) &&
          bridge_wire::readFrame(&socket, bridge_wire::kMaxAnswerBytes, &answer, QDeadlineTimer(5000)))
        ackMs = t.nsecsElapsed() / 1e6;
    });
    announcer->start();
    QElapsedTimer t;
    t.start();
    bridge->relay(pid, slow);
    ended.append(t.nsecsElapsed() / 1e6);
    announcer->wait();
    delete announcer;
    if (ackMs >= 0)
      acknowledged.append(ackMs);
    QThread::msleep(cef_internal::BrowserBridge::kRequestTimeoutMs);  // the renderer finishes the late call
  }
  Print("unanswered call ends after", ended);
  Print("announcement acknowledged during that call", acknowledged);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  CleanupFigures();

  // In this process: probe and relay alone.
  {
    QVector<double> probe;
    for (int i = 0; i < 200; ++i) {
      QElapsedTimer t;
      t.start();
      ClientProfile::instance()->BuildProfileJson();
      probe.append(t.nsecsElapsed() / 1e6);
    }
    Print("profile probe (BuildProfileJson)", probe);

    CefRefPtr<ClientAppRenderer> app = new ClientAppRenderer();
    app->OnWebKitInitialized();
    CefRegisterExtension("bench/slow", "var slow = function(x) { native function Slow(); return Slow(x); };",
                         new SlowHandler());
    auto* bridge = cef_internal::BrowserBridge::instance();  // makes the folder the endpoint listens in
    bridge->install(nullptr);                                 // and the endpoint renderers announce to
    cef_internal::startRendererEndpoint(app.get());
    const qint64 pid = QCoreApplication::applicationPid();
    const QString login = QJsonDocument::fromJson(bridge->relay(pid, bridge_wire::requestFrom("http://bench.test", R"({"op":"context","baked":["v8/app"]})")))
                              .object().value("globals").toArray().at(0).toObject().value("fn").toString();
    const QByteArray request = bridge_wire::requestFrom(
        "http://bench.test", QString(R"({"op":"call","fn":"%1","args":[["s","a"],["s","b"]]})").arg(login).toUtf8());
    QVector<double> relay;
    for (int i = 0; i < 1000; ++i) {
      QElapsedTimer t;
      t.start();
      bridge->relay(pid, request);
      relay.append(t.nsecsElapsed() / 1e6);
    }
    Print("socket relay + Execute, NativeLogin", relay);
    const QByteArray getId = bridge_wire::requestFrom("http://bench.test", R"({"op":"call","fn":"x:v8/app:GetId","args":[]})");
    relay.clear();
    for (int i = 0; i < 1000; ++i) {
      QElapsedTimer t;
      t.start();
      bridge->relay(pid, getId);
      relay.append(t.nsecsElapsed() / 1e6);
    }
    Print("socket relay + Execute, GetId", relay);
    UnansweredCallFigures(bridge, pid);
  }

  PageServer server;
  if (!server.start()) {
    std::fprintf(stderr, "page server: %s\n", qPrintable(server.error()));
    return 1;
  }
  server.setPage("/", "<!doctype html><title>bench</title>");
  ClientSession client;
  if (!client.start(server.url("/").toString())) {
    std::fprintf(stderr, "client: %s\n", qPrintable(client.error()));
    return 1;
  }
  DevToolsClient& page = client.devtools();
  for (int round = 1; round <= 3; ++round) {
    std::printf("round %d\n", round);
    Print("page: NativeLogin(\"a\", \"b\")", Figures(page.evaluate(QString(kTimer) + "(() => NativeLogin('a', 'b'))", 60000)));
    Print("page: app.GetId()", Figures(page.evaluate(QString(kTimer) + "(() => app.GetId())", 60000)));
    // The route alone: prompt, browser, renderer and back, with no handler to run.
    Print("page: request without a handler", Figures(page.evaluate(
        QString(kTimer) + "(() => prompt('\\u0001quillmere-bridge\\u0001', '{\"op\":\"none\"}'))", 60000)));
  }
  client.stop();
  return 0;
}
