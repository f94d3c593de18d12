#include "cef/renderer_bridge.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cef/bridge_wire.h"
#include "cef/qt_string.h"
#include "cef/v8_extension_registry.h"
#include "cef/v8_value.h"

namespace cef_internal {

RendererBridge::RendererBridge(CefRefPtr<CefRenderProcessHandler> handler) : m_handler(handler) {}

QByteArray RendererBridge::answer(const QByteArray& frame) {
  QString originName;
  bool topLevel = false;
  QByteArray request;
  if (!bridge_wire::splitRequest(frame, &originName, &topLevel, &request))
    return QByteArray();
  const QJsonObject object = QJsonDocument::fromJson(request).object();
  const QString op = object.value(QLatin1String("op")).toString();
  if (op != QLatin1String("call") && op != QLatin1String("context"))
    return QByteArray();
  Origin& origin = m_origins[originName];
  origin.lastUse = ++m_uses;
  origin.topLevel = origin.topLevel || topLevel;
  const QByteArray result = op == QLatin1String("call") ? call(&origin, object) : createContext(&origin, object);
  forgetLeastUsedOrigins(false, kMaxOrigins);
  forgetLeastUsedOrigins(true, kMaxTopLevelOrigins);
  return result;
}

QByteArray RendererBridge::hello() {
  QJsonArray extensions;
  for (const RegisteredExtension& extension : ExtensionRegistry::instance()->extensions())
    extensions.append(QJsonObject{{"name", extension.name}, {"script", extension.script}});
  return QJsonDocument(QJsonObject{{"op", "hello"}, {"extensions", extensions}}).toJson(QJsonDocument::Compact);
}

// The page's new context gets the extensions it does not carry already and whatever the handler
// sets on the global object.
QByteArray RendererBridge::createContext(Origin* origin, const QJsonObject& request) {
  const QJsonArray baked = request.value(QLatin1String("baked")).toArray();
  QJsonArray extensions;
  for (const RegisteredExtension& extension : ExtensionRegistry::instance()->extensions()) {
    if (!baked.contains(extension.name))
      extensions.append(extension.script);
  }

  CefRefPtr<V8Context> context = new V8Context();
  if (m_handler)
    m_handler->OnContextCreated(nullptr, nullptr, context.get());

  QStringList ids;
  QJsonArray globals;
  for (const auto& property : context->global()->properties()) {
    const QString name = toQString(property.first);
    const CefRefPtr<CefV8Value>& value = property.second.value;
    QJsonObject entry{{"name", name}};
    if (value->IsFunction()) {
      const QString id = functionId(origin, toQString(value->GetFunctionName()),
                                    value->GetFunctionHandler());
      ids.append(id);
      entry.insert("fn", id);
    } else {
      entry.insert("value", bridge_wire::encodeValue(value));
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
  origin->contexts.push_back(ids);
  while (int(origin->contexts.size()) > kMaxContextsPerOrigin)
    forgetOldestContext(origin);
  return QJsonDocument(QJsonObject{{"globals", globals}, {"extensions", extensions}}).toJson(QJsonDocument::Compact);
}

// The id of the function `name` with `handler` in this origin's contexts, made the first time. The
// handler is told the function's name on each call, so one id serves every context that has it.
QString RendererBridge::functionId(Origin* origin, const QString& name, const CefRefPtr<CefV8Handler>& handler) {
  const QString key = functionKey(name, handler);
  QString id = origin->ids.value(key);
  if (id.isEmpty()) {
    id = QStringLiteral("f%1:%2").arg(m_nextFunction++).arg(name);
    origin->ids.insert(key, id);
    origin->functions.insert(id, Function{name, handler, 0});
  }
  ++origin->functions[id].contexts;
  return id;
}

// Held functions keep their handlers, so a key is never reused while its function is remembered.
QString RendererBridge::functionKey(const QString& name, const CefRefPtr<CefV8Handler>& handler) {
  return name + QLatin1Char('@') + QString::number(quintptr(handler.get()), 16);
}

void RendererBridge::forgetOldestContext(Origin* origin) {
  for (const QString& id : origin->contexts.front()) {
    auto function = origin->functions.find(id);
    if (function == origin->functions.end() || --function->contexts > 0)
      continue;
    origin->ids.remove(functionKey(function->name, function->handler));
    origin->functions.erase(function);
  }
  origin->contexts.pop_front();
}

// Of the origins of one kind (top-level or not), keeps the `keep` used last.
void RendererBridge::forgetLeastUsedOrigins(bool topLevel, int keep) {
  int count = 0;
  auto leastUsed = m_origins.end();
  for (auto origin = m_origins.begin(); origin != m_origins.end(); ++origin) {
    if (origin->topLevel != topLevel)
      continue;
    ++count;
    if (leastUsed == m_origins.end() || origin->lastUse < leastUsed->lastUse)
      leastUsed = origin;
  }
  // One request adds one origin at most.
  if (count > keep)
    m_origins.erase(leastUsed);
}

QByteArray RendererBridge::call(Origin* origin, const QJsonObject& request) {
  const QString id = request.value(QLatin1String("fn")).toString();
  QString name;
  CefRefPtr<CefV8Handler> handler;
  if (const RegisteredExtension* extension = ExtensionRegistry::instance()->findNative(id, &name)) {
    handler = extension->handler;
  } else {
    const auto found = origin->functions.constFind(id);
    if (found != origin->functions.constEnd()) {
      name = found->name;
      handler = found->handler;
    }
  }
  if (!handler)
    return bridge_wire::encodeValueText(nullptr);

  CefV8ValueList arguments;
  for (const QJsonValue& wire : request.value(QLatin1String("args")).toArray())
    arguments.push_back(bridge_wire::decodeValue(wire));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  const bool handled = handler->Execute(toCefString(name), nullptr, arguments, retval, exception);
  // Exceptions are not carried to the page: an unhandled call or a thrown one reads as undefined.
  return bridge_wire::encodeValueText(handled && exception.empty() ? retval : nullptr);
}

}  // namespace cef_internal
