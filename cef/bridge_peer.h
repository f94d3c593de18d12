#pragma once
#include <QString>

class QLocalSocket;

namespace cef_internal {

// Whether the process at the other end of a connected local socket is this user's and, when `pid`
// is not 0, that process. The kernel tells who listened or connected (SO_PEERCRED), so a socket
// another user made cannot pass. False with *why otherwise.
bool isTrustedPeer(const QLocalSocket* socket, qint64 pid, QString* why);

}  // namespace cef_internal
