#include "cef/script_bridge.h"

// Placeholder until the bridge exists: no page call is the bridge's, and renderers only get their
// start-up notification.
namespace cef_internal {

void InstallScriptBridge(QWebEngineProfile*) {}

bool HandleScriptBridgePrompt(QWebEnginePage*, const QString&, const QString&, QString*) { return false; }

void StartRendererScriptBridge(CefRefPtr<CefApp> application) {
  if (CefRefPtr<CefRenderProcessHandler> handler = application->GetRenderProcessHandler())
    handler->OnWebKitInitialized();
}

}  // namespace cef_internal
