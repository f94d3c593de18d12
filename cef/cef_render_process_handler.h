#pragma once
#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_v8.h"

// Renderer-process notifications for the application object. They run in the renderer process that
// shows the page.
class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // Once per renderer process, before any page runs script: the place to register extensions.
  virtual void OnWebKitInitialized() {}
  // A new script context (a frame's document) was created; its global object can be filled.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) {}
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {}
};
