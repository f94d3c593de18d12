#pragma once
#include "cef/cef_base.h"

// Browser-process notifications for the application object.
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
 public:
  // The browser context exists; browsers can be created from now on.
  virtual void OnContextInitialized() {}
};
