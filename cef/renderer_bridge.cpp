#include "cef/renderer_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>

#include "cef/bridge_wire.h"
#include "cef/v8_extension_registry.h"
#include "cef/v8_value.h"

namespace cef_internal {

RendererBridge::RendererBridge(CefRefPtr<CefRenderProcessHandler> handler) : m_handler(handler) {}

QByteArray RendererBridge::answer(const QByteArray& request) {
  const QJsonObject object = QJsonDocument::fromJson(request).object();
  const QString op = object.value(QLatin1String("op")).toString();
  if (op == QLatin1String("call"))
    return call(object);
  if (op == QLatin1String("context"))
    return createContext(object);
  return QByteArray();
}

QByteArray RendererBridge::hello() const {
  QJsonArray extensions;
  for (const RegisteredExtension& extension : ExtensionRegistry::instance()->extensions())
    extensions.append(QJsonObject{{"name", extension.name}, {"script", extension.script}});
  return QJsonDocument(QJsonObject{{"op", "hello"}, {"extensions", extensions}}).toJson(QJsonDocument::Compact);
}

// The page's new context gets the extensions it does not carry already and whatever the handler
// sets on the global object.
QByteArray RendererBridge::createContext(const QJsonObject& request) {
  const QJsonArray baked = request.value(QLatin1String("baked")).toArray();
  QJsonArray extensions;
  for (const RegisteredExtension& extension : ExtensionRegistry::instance()->extensions()) {
    if (!baked.contains(extension.name))
      extensions.append(extension.script);
  }

  CefRefPtr<V8Context> context = new V8Context();
  if (m_handler)
    m_handler->OnContextCreated(nullptr, nullptr, context.get());

  const QString prefix = QStringLiteral("c%1:").arg(m_nextContext++);
  QStringList ids;
  QJsonArray globals;
  for (const auto& property : context->global()->properties()) {
    const QString name = QString::fromStdU16String(property.first.ToString16());
    const CefRefPtr<CefV8Value>& value = property.second.value;
    QJsonObject entry{{"name", name}};
    if (value->IsFunction()) {
      const QString id = prefix + name;
      m_functions.insert(id, Function{QString::fromStdU16String(value->GetFunctionName().ToString16()),
                                      value->GetFunctionHandler()});
      ids.append(id);
      entry.insert("fn", id);
    } else {
      entry.insert("value", bridge_wire::EncodeValue(value));
    }
    const int attribute = property.second.attribute;
    if (attribute & V8_PROPERTY_ATTRIBUTE_READONLY)
      entry.insert("readOnly", true);
    if (attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM)
      entry.insert("dontEnum", true);
    if (attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
      entry.insert("dontDelete", true);
    globals.append(entry);
  }
  m_contextFunctions.push_back(ids);
  while (int(m_contextFunctions.size()) > kMaxContexts) {
    for (const QString& id : m_contextFunctions.front())
      m_functions.remove(id);
    m_contextFunctions.pop_front();
  }
  return QJsonDocument(QJsonObject{{"globals", globals}, {"extensions", extensions}}).toJson(QJsonDocument::Compact);
}

QByteArray RendererBridge::call(const QJsonObject& request) {
  const QString id = request.value(QLatin1String("fn")).toString();
  QString name;
  CefRefPtr<CefV8Handler> handler;
  if (const RegisteredExtension* extension = ExtensionRegistry::instance()->findNative(id, &name)) {
    handler = extension->handler;
  } else {
    const auto found = m_functions.constFind(id);
    if (found != m_functions.constEnd()) {
      name = found->name;
      handler = found->handler;
    }
  }
  if (!handler)
    return bridge_wire::EncodeValueText(nullptr);

  CefV8ValueList arguments;
  for (const QJsonValue& wire : request.value(QLatin1String("args")).toArray())
    arguments.push_back(bridge_wire::DecodeValue(wire));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  const bool handled = handler->Execute(name.toStdU16String(), nullptr, arguments, retval, exception);
  // Exceptions are not carried to the page: an unhandled call or a thrown one reads as undefined.
  return bridge_wire::EncodeValueText(handled && exception.empty() ? retval : nullptr);
}

namespace {

// Serves the browser's connections one at a time with blocking reads; a connection stays open for
// many requests. The thread has no event loop and is never stopped: it ends with the process.
class RendererEndpoint : public QThread {
 public:
  explicit RendererEndpoint(CefRefPtr<CefRenderProcessHandler> handler) : m_bridge(handler) {}

  // Starts the thread and waits until its server listens (or failed to).
  bool startListening() {
    start();
    m_listening.acquire();
    return m_server != nullptr;
  }

  QByteArray hello() const { return m_bridge.hello(); }

 protected:
  void run() override {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = bridge_wire::RendererEndpointName(QCoreApplication::applicationPid());
    QLocalServer::removeServer(name);
    if (server->listen(name))
      m_server = std::move(server);
    m_listening.release();
    if (!m_server)
      return;
    for (;;) {
      if (!m_server->waitForNewConnection(-1))
        continue;
      std::unique_ptr<QLocalSocket> socket(m_server->nextPendingConnection());
      if (socket)
        serve(socket.get());
    }
  }

 private:
  void serve(QLocalSocket* socket) {
    QByteArray request;
    while (bridge_wire::ReadFrame(socket, &request, QDeadlineTimer(QDeadlineTimer::Forever))) {
      if (!bridge_wire::WriteFrame(socket, m_bridge.answer(request), QDeadlineTimer(5000)))
        return;
    }
  }

  std::unique_ptr<QLocalServer> m_server;  // set by the thread before m_listening is released
  QSemaphore m_listening;
  RendererBridge m_bridge;
};

// Tells the browser process which extensions this renderer registered, so that it can build them
// into the script every new document runs (pages whose policy forbids eval need that), and waits
// briefly for it to be done before the renderer shows any page.
void AnnounceExtensions(const QByteArray& hello) {
  const QString browser = QString::fromLocal8Bit(qgetenv(bridge_wire::kBrowserEndpointVariable));
  if (browser.isEmpty())
    return;
  QLocalSocket socket;
  socket.connectToServer(browser);
  const QDeadlineTimer deadline(1000);
  if (!socket.waitForConnected(500))
    return;
  QByteArray acknowledgement;
  if (bridge_wire::WriteFrame(&socket, hello, deadline))
    bridge_wire::ReadFrame(&socket, &acknowledgement, deadline);
}

}  // namespace

void StartRendererEndpoint(CefRefPtr<CefRenderProcessHandler> handler) {
  // Lives as long as the process.
  auto* endpoint = new RendererEndpoint(handler);
  if (!endpoint->startListening())
    return;
  AnnounceExtensions(endpoint->hello());
}

}  // namespace cef_internal
