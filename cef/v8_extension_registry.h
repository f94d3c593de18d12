#pragma once
#include <QString>
#include <QStringList>
#include <vector>

#include "cef/cef_v8.h"

namespace cef_internal {

// An extension registered with CefRegisterExtension, in the form pages run it: every
// `native function NAME();` declaration is replaced by a function that calls NAME through the
// bridge.
struct RegisteredExtension {
  QString name;
  QString source;            // as registered
  QString script;            // as pages run it
  QStringList nativeNames;   // the NAMEs it declares, in order
  CefRefPtr<CefV8Handler> handler;
};

// The extensions of this renderer process. Filled on the main thread in OnWebKitInitialized before the
// bridge starts serving, read-only afterwards.
class ExtensionRegistry {
 public:
  static ExtensionRegistry* instance();

  void add(RegisteredExtension extension);
  const std::vector<RegisteredExtension>& extensions() const { return m_extensions; }

  // The extension native function with this bridge id, or null.
  const RegisteredExtension* findNative(const QString& id, QString* nativeName) const;

  // Only for tests: forgets every extension.
  void clearForTesting() { m_extensions.clear(); }

 private:
  std::vector<RegisteredExtension> m_extensions;
};

// The bridge id of an extension's native function: stable across renderer processes, so scripts the
// browser process baked from one renderer's extensions work with every other renderer.
QString nativeFunctionId(const QString& extensionName, const QString& nativeName);

// `source` with each `native function NAME();` made into a function that forwards its arguments to
// the bridge under nativeFunctionId(extensionName, NAME). Fills `nativeNames`.
QString pageScriptForExtension(const QString& extensionName, const QString& source, QStringList* nativeNames);

}  // namespace cef_internal
