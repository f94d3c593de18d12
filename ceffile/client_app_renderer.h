#pragma once
#include "cef/cef_app.h"

// The application object of renderer processes. (Stand-in until the script bridge's own version
// lands: it registers nothing.)
class ClientAppRenderer : public CefApp, public CefRenderProcessHandler {
 public:
  ClientAppRenderer();

  // CefApp methods:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

 private:
  IMPLEMENT_REFCOUNTING(ClientAppRenderer);
};
