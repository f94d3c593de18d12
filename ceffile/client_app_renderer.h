#pragma once
#include "cef/cef_app.h"
#include "cef/cef_render_process_handler.h"
#include "cef/cef_v8.h"

// The application object of a renderer process: registers the extension "v8/app" and puts
// NativeLogin on every new script context's global object, both served by one handler.
class ClientAppRenderer : public CefApp, public CefRenderProcessHandler {
 public:
  ClientAppRenderer();

  // CefApp methods:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefRenderProcessHandler methods:
  void OnWebKitInitialized() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;

 private:
  CefRefPtr<CefV8Handler> m_v8Handler;  // created in the constructor, never replaced

  IMPLEMENT_REFCOUNTING(ClientAppRenderer);
};
