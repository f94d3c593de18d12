#pragma once
#include "cef/cef_base.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefBrowserHost;
class CefClient;
class CefFrame;

// How a new browser's native window is made: as a child of an existing window, or as a top-level
// window of its own (a pop-up) owned by `parent`.
class CefWindowInfo {
 public:
  void SetAsChild(CefWindowHandle parent, const CefRect& rect);
  void SetAsPopup(CefWindowHandle parent, const CefString& window_name);

  bool child = false;
  CefWindowHandle parent_window = 0;
  CefRect bounds;  // child only
  CefString window_name;
};

// Per-browser settings; the program uses the defaults.
struct CefBrowserSettings {};

// One browser: a page with its frames and its native window.
class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual int GetIdentifier() = 0;
};

// The browser-process side of a browser: its window, DevTools, closing.
class CefBrowserHost : public virtual CefBaseRefCounted {
 public:
  // Requests a new browser showing `url`. The browser is made after this call returns;
  // the client's OnAfterCreated reports it. Call on the main thread.
  static bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefString& url, const CefBrowserSettings& settings,
                            void* request_context);

  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefWindowHandle GetWindowHandle() = 0;
  // Opens (or raises) a DevTools window for this browser; the DevTools browser reports to `client`.
  virtual void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                            const CefBrowserSettings& settings, const CefPoint& inspect_element_at) = 0;
  virtual void CloseDevTools() = 0;
  virtual void CloseBrowser(bool force_close) = 0;
};

// A frame of a browser's page.
class CefFrame : public virtual CefBaseRefCounted {
 public:
  virtual void LoadURL(const CefString& url) = 0;
  // Shows `string_val` as the frame's document while the frame keeps `url` as its address.
  virtual void LoadString(const CefString& string_val, const CefString& url) = 0;
  virtual CefString GetURL() = 0;
  virtual bool IsMain() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
};
