#pragma once
#include "cef/cef_v8.h"

class ClientProfile;

// Native side of the page functions app.GetId() and NativeLogin(a, b). Keeps no per-call state.
struct ClientV8ExtensionHandler : public CefV8Handler {
  ClientV8ExtensionHandler();

  // CefV8Handler methods:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

  ClientProfile* m_profile;  // process-wide, not owned

  IMPLEMENT_REFCOUNTING(ClientV8ExtensionHandler);
};
