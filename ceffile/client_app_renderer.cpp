/*
 * Sets up the renderer's page functions. OnWebKitInitialized registers the "v8/app" extension,
 * whose app.GetId wrapper calls the native GetId. OnContextCreated adds a NativeLogin function to
 * each new context's global object. Both route to the single extension handler created in the
 * constructor.
 */
#include "ceffile/client_app_renderer.h"

#include <string>

#include "app/logger.h"
#include "ceffile/client_v8_extension_handler.h"

namespace {

// Defines app.GetId() on a global `app` object (or the existing one).
const std::string kAppExtensionSource =
    "var app;if (!app)    app = {};(function() {    app.GetId = function() {        native function GetId();"
    "        return GetId();    };})();";

}  // namespace

ClientAppRenderer::ClientAppRenderer() : m_v8Handler(new ClientV8ExtensionHandler()) {}

void ClientAppRenderer::OnWebKitInitialized() {
  Logger::instance()->shell("OnWebKitInitialized In");
  CefRegisterExtension("v8/app", kAppExtensionSource, m_v8Handler);
  Logger::instance()->shell("OnWebKitInitialized Out");
}

void ClientAppRenderer::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Context> context) {
  Logger::instance()->shell("OnContextCreated In");
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  // The name given here is the name the handler's Execute later compares against.
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("NativeLogin", m_v8Handler);
  global->SetValue("NativeLogin", function, V8_PROPERTY_ATTRIBUTE_NONE);
  Logger::instance()->shell("OnContextCreated Out");
}
