#pragma once
#include <QPointer>

#include "cef/cef_browser.h"
#include "cef/cef_client.h"

namespace cef_internal {

class BrowserWindow;
class WebPage;

// A browser: a page shown in a window of its own (a native child of another window, or a top-level
// window). The window holds a reference to the browser while it exists; the browser is closed
// (OnBeforeClose) when its window is destroyed. Main thread only.
class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  // Makes the window for `page` (a new page when null) as `windowInfo` says and reports the browser
  // to the client's OnAfterCreated from the event loop, after this call has returned.
  static CefRefPtr<BrowserImpl> create(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                       WebPage* page);

  // CefBrowser methods:
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  bool IsSame(CefRefPtr<CefBrowser> that) override;
  int GetIdentifier() override { return m_id; }

  // CefBrowserHost methods:
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  CefWindowHandle GetWindowHandle() override { return m_handle; }
  void ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  void CloseBrowser(bool force_close) override;

  CefRefPtr<CefClient> client() const { return m_client; }
  // Null once the browser's window is gone.
  WebPage* page() const;
  BrowserWindow* window() const;

  // From the browser's window: asked to close, and destroyed.
  bool windowCloseRequested();
  void windowDestroyed();

 private:
  explicit BrowserImpl(CefRefPtr<CefClient> client);
  void reportCreated();

  const int m_id;
  CefRefPtr<CefClient> m_client;
  QPointer<BrowserWindow> m_window;
  CefWindowHandle m_handle = 0;
  QPointer<BrowserWindow> m_devTools;
  bool m_created = false;  // OnAfterCreated was called
  bool m_closed = false;   // the window is gone
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// Destroys every browser's window (each reports OnBeforeClose); for CefShutdown.
void destroyAllBrowsers();

}  // namespace cef_internal
