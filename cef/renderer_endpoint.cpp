#include "cef/renderer_endpoint.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>

#include "app/logger.h"
#include "cef/announcement_cache.h"
#include "cef/bridge_folder.h"
#include "cef/bridge_peer.h"
#include "cef/bridge_wire.h"
#include "cef/renderer_bridge.h"

namespace cef_internal {

namespace {

// Connections served at once; the browser keeps one. A further one closes the oldest.
constexpr int kMaxConnections = 4;

// The endpoint's server and connections, on the bridge thread. Requests are answered in the order
// they arrive; a connection that is idle or stalls in the middle of a frame holds up nobody, and one
// whose frame does not arrive whole in time is closed.
class EndpointServer : public QObject {
 public:
  explicit EndpointServer(CefRefPtr<CefRenderProcessHandler> handler) : m_bridge(handler) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &EndpointServer::accept);
  }

  bool listen(const QString& name, QString* why) {
    QLocalServer::removeServer(name);
    if (m_server.listen(name))
      return true;
    *why = QStringLiteral("cannot listen at %1: %2").arg(name, m_server.errorString());
    return false;
  }

 private:
  void accept() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QString why;
      if (!isTrustedPeer(socket, 0, &why)) {
        socket->abort();
        continue;
      }
      m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), nullptr), m_connections.end());
      m_connections.push_back(socket);
      while (m_connections.size() > size_t(kMaxConnections)) {
        if (QLocalSocket* oldest = m_connections.front())
          oldest->abort();
        m_connections.pop_front();
      }
      auto* frameDeadline = new QTimer(socket);
      frameDeadline->setSingleShot(true);
      connect(frameDeadline, &QTimer::timeout, socket, &QLocalSocket::abort);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket, frameDeadline] { serve(socket, frameDeadline); });
      serve(socket, frameDeadline);
    }
  }

  void serve(QLocalSocket* socket, QTimer* frameDeadline) {
    for (;;) {
      QByteArray request;
      switch (bridge_wire::takeFrame(socket, bridge_wire::kMaxRequestBytes, &request)) {
        case bridge_wire::FrameState::Refused:
          socket->abort();
          return;
        case bridge_wire::FrameState::Incomplete:
          // The deadline runs from a frame's first bytes.
          if (!bridge_wire::framePending(socket))
            frameDeadline->stop();
          else if (!frameDeadline->isActive())
            frameDeadline->start(bridge_wire::kFrameDeadlineMs);
          return;
        case bridge_wire::FrameState::Complete:
          frameDeadline->stop();
          bridge_wire::queueFrame(socket, m_bridge.answer(request));
          socket->flush();
          break;
      }
    }
  }

  QLocalServer m_server;
  std::deque<QPointer<QLocalSocket>> m_connections;  // oldest first
  RendererBridge m_bridge;
};

// The bridge thread: runs the endpoint's event loop for the rest of the process's life.
class EndpointThread : public QThread {
 public:
  EndpointThread(CefRefPtr<CefRenderProcessHandler> handler, const QString& name)
      : m_handler(handler), m_name(name) {}

  // Starts the thread and waits until its server listens (or failed to, with *why).
  bool startListening(QString* why) {
    start();
    m_listening.acquire();
    *why = m_why;
    return m_why.isEmpty();
  }

 protected:
  void run() override {
    auto server = std::make_unique<EndpointServer>(m_handler);
    const bool listening = server->listen(m_name, &m_why);
    m_listening.release();
    if (listening)
      exec();
  }

 private:
  CefRefPtr<CefRenderProcessHandler> m_handler;
  QString m_name;
  QString m_why;  // set by the thread before m_listening is released
  QSemaphore m_listening;
};

// Tells the browser process which extensions this renderer registered, so that it can build them
// into the script every new document runs (pages whose policy forbids eval need that), and waits
// briefly for it to be done before the renderer shows any page.
void announceExtensions(const QString& folder, const QByteArray& hello) {
  QLocalSocket socket;
  socket.connectToServer(BridgeFolder::browserEndpoint(folder));
  const QDeadlineTimer deadline(1000);
  QString why;
  if (!socket.waitForConnected(500) || !isTrustedPeer(&socket, 0, &why))
    return;
  QByteArray acknowledgement;
  if (bridge_wire::writeFrame(&socket, hello, deadline))
    bridge_wire::readFrame(&socket, bridge_wire::kMaxAnswerBytes, &acknowledgement, deadline);
}

void logBridgeOff(const QString& why) {
  Logger::instance()->shell(("Script bridge off: " + why).toLocal8Bit().toStdString());
}

}  // namespace

void startRendererEndpoint(CefRefPtr<CefRenderProcessHandler> handler) {
  QString why;
  const QString folder = BridgeFolder::inherited(&why);
  if (folder.isEmpty()) {
    logBridgeOff(why);
    return;
  }
  // Lives as long as the process.
  auto* thread = new EndpointThread(handler, BridgeFolder::rendererEndpoint(folder, QCoreApplication::applicationPid()));
  if (!thread->startListening(&why)) {
    logBridgeOff(why);
    return;
  }
  // The browser built these very extensions into the page script before this process started.
  const QByteArray hello = RendererBridge::hello();
  if (!AnnouncementCache::isExported(hello))
    announceExtensions(folder, hello);
}

}  // namespace cef_internal
