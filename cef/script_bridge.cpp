#include "cef/script_bridge.h"

#include "cef/browser_bridge.h"
#include "cef/renderer_bridge.h"

namespace cef_internal {

void InstallScriptBridge(QWebEngineProfile* profile) { BrowserBridge::instance()->install(profile); }

bool HandleScriptBridgePrompt(QWebEnginePage* page, const QString& message, const QString& defaultValue,
                              QString* result) {
  return BrowserBridge::instance()->handlePrompt(page, message, defaultValue, result);
}

void DeletePageAfterScriptCall(QWebEnginePage* page) { BrowserBridge::instance()->deletePage(page); }

// The extensions are registered before the endpoint starts, so the bridge thread only reads them.
void StartRendererScriptBridge(CefRefPtr<CefApp> application) {
  CefRefPtr<CefRenderProcessHandler> handler = application ? application->GetRenderProcessHandler() : nullptr;
  if (!handler)
    return;
  handler->OnWebKitInitialized();
  StartRendererEndpoint(handler);
}

}  // namespace cef_internal
