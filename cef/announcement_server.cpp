/*
 * Accepts local-socket connections from renderers and checks that each peer belongs to this user.
 * From each connection it reads one length-prefixed frame, emits announced with it and replies
 * with an empty JSON object. accept gives each socket a deadline and a readyRead handler; read
 * takes the frame once it is whole and then stops handling that socket's data.
 */
#include "cef/announcement_server.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "cef/bridge_peer.h"
#include "cef/bridge_wire.h"

namespace cef_internal {

AnnouncementServer::AnnouncementServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &AnnouncementServer::accept);
}

bool AnnouncementServer::listen(const QString& name, QString* why) {
  // Removes a socket file left at `name`, so that listen does not fail on it.
  QLocalServer::removeServer(name);
  if (m_server->listen(name))
    return true;
  *why = m_server->errorString();
  return false;
}

void AnnouncementServer::accept() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // Ties each socket's lifetime to its connection; this link is kept by disconnect(this) in
    // read.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QString why;
    // pid 0: any process of this user may announce.
    if (!isTrustedPeer(socket, 0, &why)) {
      socket->abort();
      continue;
    }
    // A renderer sends its announcement at once; one that does not finish in time is dropped.
    QTimer::singleShot(bridge_wire::kFrameDeadlineMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    // Bytes may have arrived before readyRead was connected, so the buffer is read once now.
    read(socket);
  }
}

void AnnouncementServer::read(QLocalSocket* socket) {
  QByteArray hello;
  switch (bridge_wire::takeFrame(socket, bridge_wire::kMaxAnswerBytes, &hello)) {
    case bridge_wire::FrameState::Incomplete:
      return;
    case bridge_wire::FrameState::Refused:
      socket->abort();
      return;
    case bridge_wire::FrameState::Complete:
      // Drops the readyRead handler, so a second frame on this connection is never read.
      socket->disconnect(this);
      emit announced(hello);
      // Sent before the socket closes.
      bridge_wire::queueFrame(socket, QByteArrayLiteral("{}"));
      socket->disconnectFromServer();
  }
}

}  // namespace cef_internal
