#include "cef/browser_impl.h"

#include <QCoreApplication>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>

#include "cef/browser_window.h"
#include "cef/frame_impl.h"
#include "cef/runtime_context.h"
#include "cef/web_page.h"

namespace cef_internal {

namespace {

// Browsers whose window exists, in creation order.
QList<BrowserImpl*>& LiveBrowsers() {
  static QList<BrowserImpl*> browsers;
  return browsers;
}

int NextBrowserId() {
  static int lastId = 0;
  return ++lastId;
}

}  // namespace

BrowserImpl::BrowserImpl(CefRefPtr<CefClient> client) : m_id(NextBrowserId()), m_client(client) {}

CefRefPtr<BrowserImpl> BrowserImpl::Create(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                           WebPage* page) {
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(client);
  if (!page)
    page = new WebPage(Profile());
  browser->m_window = new BrowserWindow(browser, page, window_info);
  browser->m_handle = CefWindowHandle(browser->m_window->winId());
  LiveBrowsers().append(browser.get());
  browser->m_window->show();
  QTimer::singleShot(0, browser->m_window, [browser] { browser->ReportCreated(); });
  return browser;
}

void BrowserImpl::ReportCreated() {
  if (m_closed || m_created)
    return;
  m_created = true;
  if (CefRefPtr<CefLifeSpanHandler> handler = m_client ? m_client->GetLifeSpanHandler() : nullptr)
    handler->OnAfterCreated(this);
}

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return new FrameImpl(this); }

bool BrowserImpl::IsSame(CefRefPtr<CefBrowser> that) { return that && that->GetIdentifier() == m_id; }

BrowserWindow* BrowserImpl::window() const { return m_window; }

WebPage* BrowserImpl::page() const { return m_window ? m_window->page() : nullptr; }

// A top-level window closes as if the user closed it; a child window simply goes.
void BrowserImpl::CloseBrowser(bool) {
  if (!m_window)
    return;
  if (m_window->isWindow())
    m_window->close();
  else
    m_window->deleteLater();
}

bool BrowserImpl::WindowCloseRequested() {
  CefRefPtr<CefLifeSpanHandler> handler = m_client ? m_client->GetLifeSpanHandler() : nullptr;
  return handler ? handler->DoClose(this) : false;
}

void BrowserImpl::WindowDestroyed() {
  if (m_closed)
    return;
  m_closed = true;
  LiveBrowsers().removeOne(this);
  // DevTools follow the browser they inspect.
  if (m_devTools)
    m_devTools->deleteLater();
  if (!m_created)
    return;
  CefRefPtr<BrowserImpl> self(this);
  if (CefRefPtr<CefLifeSpanHandler> handler = m_client ? m_client->GetLifeSpanHandler() : nullptr)
    handler->OnBeforeClose(self);
}

void DestroyAllBrowsers() {
  // Newest first, so DevTools and pop-ups go before the browsers that opened them.
  while (!LiveBrowsers().isEmpty()) {
    CefRefPtr<BrowserImpl> browser(LiveBrowsers().takeLast());
    delete browser->window();
    browser->WindowDestroyed();
  }
}

}  // namespace cef_internal

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&, void*) {
  if (!cef_internal::Profile())
    return false;
  const QUrl address = cef_internal::FrameImpl::ToUrl(url);
  QTimer::singleShot(0, cef_internal::Profile(), [window_info, client, address] {
    CefRefPtr<cef_internal::BrowserImpl> browser = cef_internal::BrowserImpl::Create(window_info, client, nullptr);
    if (cef_internal::WebPage* page = browser->page())
      page->load(address);
  });
  return true;
}
