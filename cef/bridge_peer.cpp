/*
 * Asks the kernel, through SO_PEERCRED, for the user and process at the other end of a local
 * socket. It compares them with this process's effective user and, optionally, with an expected
 * pid.
 */
#include "cef/bridge_peer.h"

#include <QLocalSocket>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cef_internal {

bool isTrustedPeer(const QLocalSocket* socket, qint64 pid, QString* why) {
  struct ucred peer = {};
  socklen_t size = sizeof peer;
  if (socket->socketDescriptor() < 0 ||
      ::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    *why = QStringLiteral("the peer is unknown: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  if (peer.uid != ::geteuid()) {
    *why = QStringLiteral("the peer belongs to user %1").arg(peer.uid);
    return false;
  }
  // pid 0 skips the process check.
  if (pid != 0 && peer.pid != pid) {
    *why = QStringLiteral("the peer is process %1, not %2").arg(peer.pid).arg(pid);
    return false;
  }
  return true;
}

}  // namespace cef_internal
