#include "app/single_instance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include "app/logger.h"
#include "platform/instance_lock.h"

namespace {

const char kRaiseRequest[] = "raise\n";
const char kRaisedAnswer[] = "raised\n";

// How long a later start waits for the running client: it may itself be starting and not listen
// yet, or be ending and about to let the lock go. One raise request waits kAnswerMs for its answer.
constexpr int kHandOverMs = 10000;
constexpr int kAnswerMs = 2000;

// The socket's path while this process is its folder's client; empty otherwise.
QString g_socketPath;

// "<private runtime folder>/quillmere-<hash of the canonical application folder>", the common part of
// the folder's lock and socket names; empty without a private runtime folder.
QString MeetingPoint() {
  const QString runtimeFolder = platform::PrivateRuntimeFolder();
  if (runtimeFolder.isEmpty())
    return QString();
  const QString appDir = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
  const QByteArray hash = QCryptographicHash::hash(appDir.toUtf8(), QCryptographicHash::Sha256).toHex();
  return runtimeFolder + "/quillmere-" + QString::fromLatin1(hash.left(32));
}

// Sends the raise request to the running client and waits for its answer, all within `deadline`.
bool AskToRaise(QLocalSocket& socket, const QDeadlineTimer& deadline) {
  socket.write(kRaiseRequest);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
    return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(int(deadline.remainingTime())))
      return false;
  }
  return socket.readLine() == kRaisedAnswer;
}

}  // namespace

bool HandOverToRunningClient() {
  const QString meetingPoint = MeetingPoint();
  if (meetingPoint.isEmpty()) {
    Logger::instance()->shell("No private runtime folder: clients of this folder are not kept to one");
    return false;
  }
  const QString socketPath = meetingPoint + ".socket";
  const QDeadlineTimer deadline(kHandOverMs);
  do {
    // The lock is free when no client of the folder lives: then this one is the folder's client.
    // It is tried again while waiting: the running client may be ending (it stops listening then).
    if (platform::TakeLifetimeLock(meetingPoint + ".lock")) {
      g_socketPath = socketPath;
      return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 200))) &&
        AskToRaise(socket, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), kAnswerMs)))) {
      Logger::instance()->shell("Another client runs from this folder: its window was brought to the front, "
                                "this start ends");
      return true;
    }
    QThread::msleep(50);  // it holds the lock but does not listen (yet, or any more)
  } while (!deadline.hasExpired());
  Logger::instance()->shell("Another client runs from this folder but does not answer: this start ends");
  return true;
}

void RaiseOnLaterStarts(QWidget* window) {
  if (g_socketPath.isEmpty())
    return;
  auto* server = new QLocalServer(window);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(g_socketPath);  // left by a client that ended without cleaning up
  if (!server->listen(g_socketPath)) {
    Logger::instance()->shell("Cannot listen for later starts from this folder: " +
                              server->errorString().toStdString());
    return;
  }
  // A client that is ending answers no more: later starts then wait for its lock instead.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, server, &QLocalServer::close);
  QObject::connect(server, &QLocalServer::newConnection, server, [server, window] {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, window] {
        if (!socket->canReadLine())
          return;
        if (socket->readLine(64) == kRaiseRequest) {
          window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
          window->show();
          window->raise();
          window->activateWindow();
          Logger::instance()->shell("A later start from this folder asked for the window: brought to the front");
          socket->write(kRaisedAnswer);
        }
        socket->disconnectFromServer();
      });
    }
  });
}
