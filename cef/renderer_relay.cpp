#include "cef/renderer_relay.h"

#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <errno.h>
#include <signal.h>

#include "cef/bridge_folder.h"
#include "cef/bridge_peer.h"
#include "cef/bridge_wire.h"

namespace cef_internal {

RendererRelay::RendererRelay(QObject* parent) : QObject(parent) {}

QByteArray RendererRelay::relay(qint64 pid, const QByteArray& frame) {
  // A renderer has one request in flight at most (the page's main thread waits in that prompt), so
  // a second one could only be forged: it gets no answer rather than a share of the connection.
  if (pid <= 0 || m_folder.isEmpty() || m_busy.contains(pid) || frame.size() > bridge_wire::kMaxRequestBytes)
    return QByteArray();
  // Nested waits unwind innermost first: a relay started during another ends by that one's deadline,
  // so it cannot hold the outer call past its own bound.
  QDeadlineTimer deadline(kRequestTimeoutMs, Qt::PreciseTimer);
  if (!m_waits.isEmpty() && m_waits.last() < deadline)
    deadline = m_waits.last();
  QLocalSocket* socket = connectionTo(pid);
  if (!socket)
    return QByteArray();

  QPointer<RendererRelay> alive(this);
  m_busy.insert(pid);
  m_waits.append(deadline);
  QByteArray answer;
  const bool answered = exchange(socket, pid, frame, deadline, &answer);
  if (!alive)
    return QByteArray();
  m_waits.removeLast();
  m_busy.remove(pid);
  if (!answered) {
    // A late answer would be taken for the next request's: start over with a new connection.
    dropConnection(pid);
    return QByteArray();
  }
  return answer;
}

// Sends the request once connected to the right process and takes the answer as it arrives. Ends
// without one when the peer is not that renderer, the connection closes or fails, the answer is
// malformed, the deadline passes, or the application quits (which ends every event loop, nested
// ones too).
bool RendererRelay::exchange(QLocalSocket* socket, qint64 pid, const QByteArray& frame,
                             const QDeadlineTimer& deadline, QByteArray* answer) {
  QEventLoop loop;
  bool done = false;
  bool answered = false;
  auto finish = [&](bool ok) {
    done = true;
    answered = ok;
    loop.quit();
  };
  // Written out at once (as far as the socket takes it) rather than on the loop's next turn.
  auto send = [&] {
    QString why;
    if (!isTrustedPeer(socket, pid, &why)) {
      qWarning("script bridge: the endpoint of renderer %lld is refused: %s", pid, qPrintable(why));
      finish(false);
    } else if (!bridge_wire::queueFrame(socket, frame)) {
      finish(false);
    } else {
      socket->flush();
    }
  };
  connect(socket, &QLocalSocket::connected, &loop, send);
  connect(socket, &QLocalSocket::readyRead, &loop, [&] {
    switch (bridge_wire::takeFrame(socket, bridge_wire::kMaxAnswerBytes, answer)) {
      case bridge_wire::FrameState::Incomplete: break;
      case bridge_wire::FrameState::Complete: finish(true); break;
      case bridge_wire::FrameState::Refused: finish(false); break;
    }
  });
  connect(socket, &QLocalSocket::disconnected, &loop, [&] { finish(false); });
  connect(socket, &QLocalSocket::errorOccurred, &loop, [&] { finish(false); });
  QTimer expiry;
  expiry.setSingleShot(true);
  expiry.setTimerType(Qt::PreciseTimer);
  connect(&expiry, &QTimer::timeout, &loop, [&] { finish(false); });

  if (socket->state() == QLocalSocket::ConnectedState)
    send();
  if (!done) {
    expiry.start(int(qMax<qint64>(0, deadline.remainingTime())));
    loop.exec();
  }
  return answered;
}

// Connected or still connecting; null when the renderer has no endpoint.
QLocalSocket* RendererRelay::connectionTo(qint64 pid) {
  if (QLocalSocket* socket = m_renderers.value(pid)) {
    if (socket->state() == QLocalSocket::ConnectedState)
      return socket;
    dropConnection(pid);
  }
  auto* socket = new QLocalSocket(this);
  socket->connectToServer(BridgeFolder::rendererEndpoint(m_folder, pid));
  if (socket->state() == QLocalSocket::UnconnectedState) {
    socket->deleteLater();
    return nullptr;
  }
  m_renderers.insert(pid, socket);
  // A renderer that ends closes its side: forget the connection, and the endpoint it leaves.
  connect(socket, &QLocalSocket::disconnected, this, [this, pid, socket] {
    if (m_renderers.value(pid) == socket)
      dropConnection(pid);
    forgetEndpointOnceGone(pid);
  });
  return socket;
}

void RendererRelay::dropConnection(qint64 pid) {
  QLocalSocket* socket = m_renderers.take(pid);
  if (!socket)
    return;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

// Chromium kills renderers, so they cannot remove their endpoints themselves. The process may still
// be ending when its connection closes: look again later, for as long as it takes.
void RendererRelay::forgetEndpointOnceGone(qint64 pid) {
  QTimer::singleShot(kRequestTimeoutMs, this, [this, pid] {
    if (m_renderers.contains(pid))
      return;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
      forgetEndpointOnceGone(pid);
    else
      QFile::remove(BridgeFolder::rendererEndpoint(m_folder, pid));
  });
}

}  // namespace cef_internal
