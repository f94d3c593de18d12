#pragma once
#include <QUrl>

#include "cef/browser_impl.h"

namespace cef_internal {

// The main frame of a browser's page. Sub-frames are not reachable through Qt WebEngine.
class FrameImpl : public CefFrame {
 public:
  explicit FrameImpl(CefRefPtr<BrowserImpl> browser) : m_browser(browser) {}

  // CefFrame methods:
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  CefString GetURL() override;
  bool IsMain() override { return true; }
  CefRefPtr<CefBrowser> GetBrowser() override { return m_browser.get(); }

  // An address as the runtime's callers write it; text without a scheme is read as user input.
  static QUrl toUrl(const CefString& url);

 private:
  CefRefPtr<BrowserImpl> m_browser;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cef_internal
