/*
 * Keeps this process's registered extensions and rewrites each extension's source so that its
 * native declarations become ordinary script functions calling __quillmereNative with a bridge id.
 * CefRegisterExtension builds the rewritten script and the list of native names, then stores the
 * entry in the singleton. findNative later maps a bridge id back to its extension and native name
 * by rebuilding every id with nativeFunctionId.
 */
#include "cef/v8_extension_registry.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include "cef/qt_string.h"

namespace cef_internal {

ExtensionRegistry* ExtensionRegistry::instance() {
  static ExtensionRegistry registry;
  return &registry;
}

void ExtensionRegistry::add(RegisteredExtension extension) {
  // Registering a name again replaces the earlier entry in place, so it keeps its position in the
  // list.
  for (RegisteredExtension& existing : m_extensions) {
    if (existing.name == extension.name) {
      existing = std::move(extension);
      return;
    }
  }
  m_extensions.push_back(std::move(extension));
}

const RegisteredExtension* ExtensionRegistry::findNative(const QString& id, QString* nativeName) const {
  for (const RegisteredExtension& extension : m_extensions) {
    for (const QString& name : extension.nativeNames) {
      // Ids are rebuilt on each lookup, so the search is linear over every declared native, and
      // the first match in registration order is returned.
      if (nativeFunctionId(extension.name, name) == id) {
        *nativeName = name;
        return &extension;
      }
    }
  }
  return nullptr;
}

QString nativeFunctionId(const QString& extensionName, const QString& nativeName) {
  // Example: extension "v8/app" declaring GetId gives "x:v8/app:GetId".
  return QStringLiteral("x:") + extensionName + QLatin1Char(':') + nativeName;
}

QString pageScriptForExtension(const QString& extensionName, const QString& source, QStringList* nativeNames) {
  static const QRegularExpression declaration(
      QStringLiteral("native\\s+function\\s+([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\(\\s*\\)\\s*;"));
  QString script;
  int copied = 0;
  QRegularExpressionMatchIterator it = declaration.globalMatch(source);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const QString name = match.captured(1);
    nativeNames->append(name);
    // A real function declaration keeps the hoisting a native declaration has. Extension wrappers
    // call their native function without arguments (`return GetId();`); the arguments the page gave
    // the wrapper are what the handler judges, so they are passed on when the call has none.
    const QString id = QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList{nativeFunctionId(extensionName, name)}).toJson(QJsonDocument::Compact));
    // Source text between declarations is copied as it stands; only the matched declaration text
    // is replaced.
    script += source.midRef(copied, match.capturedStart() - copied);
    script += QStringLiteral(
                  "var __quillmereArgs_%1 = typeof arguments === 'object' ? arguments : undefined; "
                  "function %1() { return __quillmereNative(%2, arguments.length || !__quillmereArgs_%1 ? "
                  "arguments : __quillmereArgs_%1); }")
                  .arg(name, id.mid(1, id.size() - 2));
    copied = match.capturedEnd();
  }
  script += source.midRef(copied);
  return script;
}

}  // namespace cef_internal

bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  using namespace cef_internal;
  RegisteredExtension extension;
  extension.name = toQString(extension_name);
  extension.source = toQString(javascript_code);
  // An empty name is refused before anything is stored.
  if (extension.name.isEmpty())
    return false;
  extension.script = pageScriptForExtension(extension.name, extension.source, &extension.nativeNames);
  extension.handler = handler;
  ExtensionRegistry::instance()->add(std::move(extension));
  return true;
}
