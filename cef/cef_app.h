#pragma once
#include "cef/cef_base.h"
#include "cef/cef_string.h"

class CefBrowserProcessHandler;
class CefCommandLine;
class CefRenderProcessHandler;
class CefResourceBundleHandler;
class CefSchemeRegistrar;

// The application object a process hands to the runtime at start-up. Every method has a default that
// does nothing or returns no handler.
class CefApp : public virtual CefBaseRefCounted {
 public:
  // Lets the application change the process's command line before the runtime reads it.
  // `process_type` is empty in the browser process.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};
