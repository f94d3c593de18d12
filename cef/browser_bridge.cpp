#include "cef/browser_bridge.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "cef/bridge_wire.h"

namespace cef_internal {

namespace {

const char kScriptName[] = "quillmere-bridge";

QString PageScriptTemplate() {
  QFile file(QStringLiteral(":/cef/page_bridge.js"));
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

// Renderers end without closing their server (Chromium kills them), and so does a client that is
// killed, which on some systems leaves the endpoint's socket file behind. An endpoint that refuses
// connections has no server any more.
bool RemoveEndpointIfGone(const QString& name) {
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(100)) {
    probe.abort();
    return false;
  }
  if (probe.error() != QLocalSocket::ConnectionRefusedError)
    return probe.error() == QLocalSocket::ServerNotFoundError;
  QLocalServer::removeServer(name);
  return true;
}

// Endpoints left by earlier runs that were killed; live ones (other clients) answer and stay.
void RemoveStaleEndpoints() {
  const QFileInfoList entries = QDir::temp().entryInfoList({QStringLiteral("quillmere-bridge-*")}, QDir::System);
  for (const QFileInfo& entry : entries)
    RemoveEndpointIfGone(entry.fileName());
}

}  // namespace

// Belongs to the application object, so that its endpoint and those of renderers still around are
// removed when the program ends.
BrowserBridge* BrowserBridge::instance() {
  static QPointer<BrowserBridge> bridge;
  if (!bridge) {
    bridge = new BrowserBridge();
    bridge->setParent(QCoreApplication::instance());
  }
  return bridge;
}

BrowserBridge::~BrowserBridge() {
  for (qint64 pid : qAsConst(m_endpoints))
    QLocalServer::removeServer(bridge_wire::RendererEndpointName(pid));
}

void BrowserBridge::install(QWebEngineProfile* profile) {
  m_profile = profile;
  updateProfileScript();
  // Each probe may wait for an endpoint that does not answer: off the main thread, which is starting
  // the browser.
  QThreadPool::globalInstance()->start(RemoveStaleEndpoints);

  if (!m_announcements) {
    m_announcements = new QLocalServer(this);
    m_announcements->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QStringLiteral("quillmere-bridge-browser-%1").arg(QCoreApplication::applicationPid());
    QLocalServer::removeServer(name);
    if (m_announcements->listen(name)) {
      // Renderers started from now on inherit the variable.
      qputenv(bridge_wire::kBrowserEndpointVariable, m_announcements->fullServerName().toLocal8Bit());
      connect(m_announcements, &QLocalServer::newConnection, this, &BrowserBridge::acceptAnnouncement);
    }
  }
}

// A renderer tells its extensions before it shows anything; it waits for the answer, so the page
// script is up to date before that renderer creates its first document.
void BrowserBridge::acceptAnnouncement() {
  while (QLocalSocket* socket = m_announcements->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QByteArray hello;
      switch (bridge_wire::TakeFrame(socket, &hello)) {
        case bridge_wire::FrameState::Incomplete:
          return;
        case bridge_wire::FrameState::Refused:
          socket->abort();
          return;
        case bridge_wire::FrameState::Complete:
          learnExtensions(hello);
          // Sent before the socket closes.
          bridge_wire::QueueFrame(socket, QByteArrayLiteral("{}"));
          socket->disconnectFromServer();
      }
    });
  }
}

void BrowserBridge::learnExtensions(const QByteArray& hello) {
  const QJsonObject object = QJsonDocument::fromJson(hello).object();
  if (object.value(QLatin1String("op")).toString() != QLatin1String("hello"))
    return;
  bool changed = false;
  for (const QJsonValue& value : object.value(QLatin1String("extensions")).toArray()) {
    const Extension extension{value[QLatin1String("name")].toString(), value[QLatin1String("script")].toString()};
    if (extension.name.isEmpty())
      continue;
    auto known = std::find_if(m_extensions.begin(), m_extensions.end(),
                              [&](const Extension& e) { return e.name == extension.name; });
    if (known == m_extensions.end()) {
      m_extensions.append(extension);
      changed = true;
    } else if (known->script != extension.script) {
      known->script = extension.script;
      changed = true;
    }
  }
  if (changed)
    updateProfileScript();
}

QString BrowserBridge::pageScript() const {
  QJsonArray names;
  QString sources;
  for (const Extension& extension : m_extensions) {
    names.append(extension.name);
    sources += extension.script + QStringLiteral("\n;\n");
  }
  QString script = PageScriptTemplate();
  script.replace(QStringLiteral("/*BAKED_NAMES*/[]"),
                 QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
  script.replace(QStringLiteral("/*BAKED_SOURCES*/"), sources);
  return script;
}

void BrowserBridge::updateProfileScript() {
  if (!m_profile)
    return;
  QWebEngineScriptCollection* scripts = m_profile->scripts();
  for (const QWebEngineScript& old : scripts->findScripts(QString::fromLatin1(kScriptName)))
    scripts->remove(old);
  QWebEngineScript script;
  script.setName(QString::fromLatin1(kScriptName));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(pageScript());
  scripts->insert(script);
}

// The page's renderer is blocked in its prompt until the answer comes; this thread is not. Like a
// modal prompt dialog it waits in a nested event loop, so the program's windows, timers and sockets
// go on meanwhile. (Chromium's own work on this thread waits: the engine does not run its tasks in
// a loop nested in one of them.) A window closed meanwhile hands its page to deletePage, which keeps
// it until here; a page deleted by other means is not touched after the wait.
bool BrowserBridge::handlePrompt(QWebEnginePage* page, const QString& message, const QString& defaultValue,
                                 QString* result) {
  if (!page || message != bridge_wire::kPromptMarker)
    return false;
  const QPointer<QWebEnginePage> guard(page);
  const QPointer<BrowserBridge> alive(this);
  m_waitingPages.insert(page, false);
  *result = QString::fromUtf8(relay(page->renderProcessPid(), defaultValue.toUtf8()));
  if (alive && m_waitingPages.take(page) && guard)
    guard->deleteLater();  // runs once the engine has left the prompt
  return true;
}

void BrowserBridge::deletePage(QWebEnginePage* page) {
  const auto waiting = m_waitingPages.find(page);
  if (waiting == m_waitingPages.end()) {
    delete page;
    return;
  }
  page->setParent(nullptr);  // its window goes now
  *waiting = true;
}

QByteArray BrowserBridge::relay(qint64 pid, const QByteArray& request) {
  // A renderer has one request in flight at most (the page's main thread waits in that prompt), so
  // a second one could only be forged: it gets no answer rather than a share of the connection.
  if (pid <= 0 || m_busy.contains(pid))
    return QByteArray();
  // Nested waits unwind innermost first: a relay started during another ends by that one's deadline,
  // so it cannot hold the outer call past its own bound.
  QDeadlineTimer deadline(kRequestTimeoutMs, Qt::PreciseTimer);
  if (!m_waits.isEmpty() && m_waits.last() < deadline)
    deadline = m_waits.last();
  QLocalSocket* socket = connectionTo(pid);
  if (!socket)
    return QByteArray();

  QPointer<BrowserBridge> alive(this);
  m_busy.insert(pid);
  m_waits.append(deadline);
  QByteArray answer;
  const bool answered = exchange(socket, request, deadline, &answer);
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

// Sends the request once connected and takes the answer as it arrives. Ends without one when the
// connection closes or fails, the answer is malformed, the deadline passes, or the application quits
// (which ends every event loop, nested ones too).
bool BrowserBridge::exchange(QLocalSocket* socket, const QByteArray& request, const QDeadlineTimer& deadline,
                             QByteArray* answer) {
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
    if (!bridge_wire::QueueFrame(socket, request))
      finish(false);
    else
      socket->flush();
  };
  connect(socket, &QLocalSocket::connected, &loop, send);
  connect(socket, &QLocalSocket::readyRead, &loop, [&] {
    switch (bridge_wire::TakeFrame(socket, answer)) {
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
QLocalSocket* BrowserBridge::connectionTo(qint64 pid) {
  if (QLocalSocket* socket = m_renderers.value(pid)) {
    if (socket->state() == QLocalSocket::ConnectedState)
      return socket;
    dropConnection(pid);
  }
  auto* socket = new QLocalSocket(this);
  socket->connectToServer(bridge_wire::RendererEndpointName(pid));
  if (socket->state() == QLocalSocket::UnconnectedState) {
    socket->deleteLater();
    return nullptr;
  }
  m_renderers.insert(pid, socket);
  auto remember = [this, pid] { m_endpoints.insert(pid); };
  if (socket->state() == QLocalSocket::ConnectedState)
    remember();
  else
    connect(socket, &QLocalSocket::connected, this, remember);
  // A renderer that ends closes its side: forget the connection, and its endpoint once the process
  // is surely gone (its server socket may close a moment after this one).
  connect(socket, &QLocalSocket::disconnected, this, [this, pid, socket] {
    if (m_renderers.value(pid) == socket)
      dropConnection(pid);
    QTimer::singleShot(kRequestTimeoutMs, this, [this, pid] {
      if (!m_renderers.contains(pid) && RemoveEndpointIfGone(bridge_wire::RendererEndpointName(pid)))
        m_endpoints.remove(pid);
    });
  });
  return socket;
}

void BrowserBridge::dropConnection(qint64 pid) {
  QLocalSocket* socket = m_renderers.take(pid);
  if (!socket)
    return;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

}  // namespace cef_internal
