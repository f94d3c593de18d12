// Times page calls of the script bridge in the real client: 1 000 NativeLogin("a", "b") and 1 000
// app.GetId() calls from a page script, each timed with performance.now(); then the parts of a call
// measured alone in this process: the machine profile probe and the browser-to-renderer socket relay.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocalServer>

#include "cef/bridge_wire.h"
#include <QJsonDocument>
#include <QtAlgorithms>
#include <cstdio>

#include "cef/browser_bridge.h"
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);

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
    auto* bridge = cef_internal::BrowserBridge::instance();  // makes the folder the endpoint listens in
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
