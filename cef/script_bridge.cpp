/*
 * Forwards each browser-process hook to the BrowserBridge singleton. In a renderer process, it
 * registers extensions and then starts the renderer endpoint.
 */
#include "cef/script_bridge.h"

#include "cef/browser_bridge.h"
#include "cef/renderer_endpoint.h"

namespace cef_internal {

void installScriptBridge(QWebEngineProfile* profile) { BrowserBridge::instance()->install(profile); }

bool handleScriptBridgePrompt(QWebEnginePage* page, const QUrl& securityOrigin, const QString& message,
                              const QString& defaultValue, QString* result) {
  return BrowserBridge::instance()->handlePrompt(page, securityOrigin, message, defaultValue, result);
}

void deletePageAfterScriptCall(QWebEnginePage* page) { BrowserBridge::instance()->deletePage(page); }

// The extensions are registered before the endpoint starts, so the bridge thread only reads them.
void startRendererScriptBridge(CefRefPtr<CefApp> application) {
  CefRefPtr<CefRenderProcessHandler> handler = application ? application->GetRenderProcessHandler() : nullptr;
  // With no application or no render-process handler, no extension is registered and the endpoint
  // never starts.
  if (!handler)
    return;
  handler->OnWebKitInitialized();
  startRendererEndpoint(handler);
}

}  // namespace cef_internal
