#pragma once
#include <QMutex>
#include <list>

#include "cef/cef_client.h"

// The client of every browser of the process: the main browser, its DevTools and pop-ups.
//
// Threads: the runtime calls every callback on its UI thread (the Qt main thread here); each
// callback and OpenDevTools check that they do, and end the process when not.
// GetBrowserList() may be called from any thread.
class SimpleHandler : public CefClient,
                      public CefDisplayHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefContextMenuHandler,
                      public CefKeyboardHandler,
                      public CefRequestHandler {
 public:
  using BrowserList = std::list<CefRefPtr<CefBrowser>>;

  SimpleHandler();

  // A copy of the open browsers in creation order; the first is the main browser.
  BrowserList GetBrowserList();
  // Opens a DevTools window for `browser`, owned by its window.
  void OpenDevTools(CefRefPtr<CefBrowser> browser);

  // CefClient methods:
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // CefDisplayHandler methods:
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;

  // CefLifeSpanHandler methods:
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, cef_window_open_disposition_t target_disposition,
                     bool user_gesture, const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler methods:
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // CefContextMenuHandler methods:
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id,
                            int event_flags) override;

  // CefKeyboardHandler methods:
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;
  bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) override;

  // CefRequestHandler methods:
  bool OnCertificateError(CefRefPtr<CefBrowser> browser, cef_cert_error_t cert_error,
                          const CefString& request_url, CefRefPtr<CefSSLInfo> ssl_info,
                          CefRefPtr<CefRequestCallback> callback) override;

  // The page shown for a failed load; the address and the error text are HTML-escaped.
  static std::string ErrorPage(const std::string& failedUrl, const std::string& errorText, int errorCode);

 private:
  // Changed on the UI thread, copied from any thread: guarded by m_browserListLock.
  BrowserList m_browserList;
  QMutex m_browserListLock;

  IMPLEMENT_REFCOUNTING(SimpleHandler);
};
