/*
 * Creates browsers, each with a window and a page, reports their lifetime to the client's
 * life-span handler, and tracks every browser whose window exists so that shutdown can destroy
 * them. create builds the window and posts OnAfterCreated to the event loop. The window's close
 * and destruction come back through windowCloseRequested and windowDestroyed, and only a browser
 * that got OnAfterCreated also gets OnBeforeClose. CreateBrowser defers create itself, so the
 * client learns of a new browser only from OnAfterCreated.
 */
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
QList<BrowserImpl*>& liveBrowsers() {
  static QList<BrowserImpl*> browsers;
  return browsers;
}

// Identifiers start at 1 and are never reused within a process: the first call returns 1, the next
// 2.
int nextBrowserId() {
  static int lastId = 0;
  return ++lastId;
}

}  // namespace

BrowserImpl::BrowserImpl(CefRefPtr<CefClient> client) : m_id(nextBrowserId()), m_client(client) {}

CefRefPtr<BrowserImpl> BrowserImpl::create(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                           WebPage* page) {
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(client);
  if (!page)
    page = new WebPage(profile());
  browser->m_window = new BrowserWindow(browser, page, windowInfo);
  browser->m_handle = CefWindowHandle(browser->m_window->winId());
  liveBrowsers().append(browser.get());
  browser->m_window->show();
  // The captured pointer keeps the browser alive until the call runs. With the window as context
  // object, Qt drops the call if the window is destroyed first.
  QTimer::singleShot(0, browser->m_window, [browser] { browser->reportCreated(); });
  return browser;
}

void BrowserImpl::reportCreated() {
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

bool BrowserImpl::windowCloseRequested() {
  CefRefPtr<CefLifeSpanHandler> handler = m_client ? m_client->GetLifeSpanHandler() : nullptr;
  return handler ? handler->DoClose(this) : false;
}

void BrowserImpl::windowDestroyed() {
  if (m_closed)
    return;
  m_closed = true;
  liveBrowsers().removeOne(this);
  // DevTools follow the browser they inspect.
  if (m_devTools)
    m_devTools->deleteLater();
  // A browser whose window died before the posted report ran gets neither OnAfterCreated nor
  // OnBeforeClose.
  if (!m_created)
    return;
  CefRefPtr<BrowserImpl> self(this);
  if (CefRefPtr<CefLifeSpanHandler> handler = m_client ? m_client->GetLifeSpanHandler() : nullptr)
    handler->OnBeforeClose(self);
}

void destroyAllBrowsers() {
  // Newest first, so DevTools and pop-ups go before the browsers that opened them.
  while (!liveBrowsers().isEmpty()) {
    // takeLast removes the entry before the window goes. Deleting the window then calls
    // windowDestroyed, so the call below returns at once; when the window was already gone and the
    // pointer is null, that call does the close itself.
    CefRefPtr<BrowserImpl> browser(liveBrowsers().takeLast());
    delete browser->window();
    browser->windowDestroyed();
  }
}

}  // namespace cef_internal

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&, void*) {
  if (!cef_internal::profile())
    return false;
  const QUrl address = cef_internal::FrameImpl::toUrl(url);
  QTimer::singleShot(0, cef_internal::profile(), [window_info, client, address] {
    CefRefPtr<cef_internal::BrowserImpl> browser = cef_internal::BrowserImpl::create(window_info, client, nullptr);
    if (cef_internal::WebPage* page = browser->page())
      page->load(address);
  });
  return true;
}
