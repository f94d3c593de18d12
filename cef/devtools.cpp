#include "cef/browser_impl.h"
#include "cef/browser_window.h"
#include "cef/runtime_context.h"
#include "cef/web_page.h"

namespace cef_internal {

// DevTools are a browser of their own whose page inspects this browser's page. One window per
// inspected browser: asking again raises it.
void BrowserImpl::ShowDevTools(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                               const CefBrowserSettings&, const CefPoint&) {
  WebPage* inspected = page();
  if (!inspected)
    return;
  if (m_devTools) {
    m_devTools->raise();
    m_devTools->activateWindow();
    return;
  }
  auto* devToolsPage = new WebPage(profile());
  CefRefPtr<BrowserImpl> devTools = create(window_info, client, devToolsPage);
  inspected->setDevToolsPage(devToolsPage);
  m_devTools = devTools->window();
}

void BrowserImpl::CloseDevTools() {
  if (m_devTools)
    m_devTools->close();
}

}  // namespace cef_internal
