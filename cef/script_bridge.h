#pragma once
#include <QString>

#include "cef/cef_app.h"

class QUrl;
class QWebEngineProfile;
class QWebEnginePage;

// Lets page script call native functions that run in the page's renderer process
// (CefRegisterExtension, CefV8Value::CreateFunction). The browser-side runtime calls these hooks.
namespace cef_internal {

// Browser process: once, from CefInitialize, with the profile every browser uses.
void installScriptBridge(QWebEngineProfile* profile);

// Browser process: a document of `page` whose origin is `securityOrigin` called prompt(). Returns
// true when the call belonged to the bridge, with the answer for the page in *result; false leaves
// the prompt to the page's normal handling. Enters a nested event loop while the renderer answers.
bool handleScriptBridgePrompt(QWebEnginePage* page, const QUrl& securityOrigin, const QString& message,
                              const QString& defaultValue, QString* result);

// Browser process: deletes a page whose window goes. A page in a bridge call is deleted once the
// call has ended.
void deletePageAfterScriptCall(QWebEnginePage* page);

// Renderer process: from CefExecuteProcess before Chromium runs, when the application has a
// render-process handler.
void startRendererScriptBridge(CefRefPtr<CefApp> application);

}  // namespace cef_internal
