#pragma once
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefContextMenuHandler;
class CefDisplayHandler;
class CefKeyboardHandler;
class CefLifeSpanHandler;
class CefLoadHandler;
class CefRequestHandler;

// The object that receives a browser's events. Each getter returns the handler for one kind of event,
// or null for none. In this runtime every callback runs on the main (Qt) thread, which is the
// runtime's UI thread.
class CefClient : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler();
  virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler();
  virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler();
  virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler();
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler();
  virtual CefRefPtr<CefRequestHandler> GetRequestHandler();
};

class CefDisplayHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {}
};

// Features a page asked for with window.open().
struct CefPopupFeatures {
  bool hasX = false, hasY = false, hasWidth = false, hasHeight = false;
  int x = 0, y = 0, width = 0, height = 0;
};

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
 public:
  // A page asks for a new browser. Return true to cancel it; false lets the runtime create it with
  // `windowInfo`, `client` and `settings`, which the handler may change.
  virtual bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             const CefString& target_url, const CefString& target_frame_name,
                             cef_window_open_disposition_t target_disposition, bool user_gesture,
                             const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                             CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                             bool* no_javascript_access) {
    return false;
  }
  virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) {}
  // The browser's window is about to close; false lets it close normally.
  virtual bool DoClose(CefRefPtr<CefBrowser> browser) { return false; }
  // Last call for a browser: after it the browser is gone.
  virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) {}
};

class CefLoadHandler : public virtual CefBaseRefCounted {
 public:
  // A navigation failed. `errorCode` is Chromium's net error number (ERR_ABORTED for a cancelled or
  // replaced load), `errorText` its name (for example "ERR_NAME_NOT_RESOLVED").
  virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           cef_errorcode_t errorCode, const CefString& errorText,
                           const CefString& failedUrl) {}
};

// What was under the pointer when a context menu was asked for.
class CefContextMenuParams : public virtual CefBaseRefCounted {
 public:
  virtual int GetXCoord() = 0;
  virtual int GetYCoord() = 0;
  virtual int GetTypeFlags() = 0;  // cef_context_menu_type_flags_t bits
  virtual CefString GetLinkUrl() = 0;
  virtual CefString GetSelectionText() = 0;
  virtual bool IsEditable() = 0;
};

// The items of a context menu about to be shown; the items left in it are shown.
class CefMenuModel : public virtual CefBaseRefCounted {
 public:
  virtual int GetCount() = 0;
  virtual bool Clear() = 0;
  virtual bool AddItem(int command_id, const CefString& label) = 0;
  virtual bool AddSeparator() = 0;
  virtual int GetCommandIdAt(int index) = 0;
  virtual CefString GetLabelAt(int index) = 0;
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
 public:
  virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefContextMenuParams> params,
                                   CefRefPtr<CefMenuModel> model) {}
  // A menu item was chosen; return true when handled (the runtime then does nothing more).
  virtual bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefContextMenuParams> params, int command_id,
                                    int event_flags) {
    return false;
  }
};

class CefKeyboardHandler : public virtual CefBaseRefCounted {
 public:
  // Before the page sees the key; return true to swallow it.
  virtual bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                             CefEventHandle os_event, bool* is_keyboard_shortcut) {
    return false;
  }
  // After the page did not use the key.
  virtual bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event,
                          CefEventHandle os_event) {
    return false;
  }
};

// Answer to a question the runtime asked the handler; may be called later.
class CefRequestCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool allow) = 0;
  virtual void Cancel() = 0;
};

// Certificate problems as Chromium numbers them (negative net errors).
using cef_cert_error_t = int;

class CefSSLInfo : public virtual CefBaseRefCounted {};

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  // A certificate error. Return true and call `callback` (now or later) to decide; false cancels.
  virtual bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_cert_error_t cert_error,
                                  const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                                  CefRefPtr<CefRequestCallback> callback) {
    return false;
  }
};
