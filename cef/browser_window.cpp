#include "cef/browser_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "cef/context_menu.h"
#include "cef/frame_impl.h"
#include "cef/key_codes.h"
#include "cef/net_error_codes.h"
#include "cef/qt_string.h"
#include "cef/script_bridge.h"
#include "cef/web_page.h"

namespace cef_internal {

namespace {

// Size of a top-level browser window when the window info leaves it to the system.
constexpr QSize kDefaultWindowSize(1024, 720);

// Chromium shows its own error page after a failed load; its data names the error. Each error page
// is reported once: an aborted load leaves the previous document in place, and that one answers
// with an empty name.
const char kErrorNameScript[] = R"JS((function () {
  if (String(location.href).indexOf('chrome-error:') !== 0 || window.__browserLoadErrorSeen)
    return '';
  window.__browserLoadErrorSeen = true;
  try { return String(loadTimeData.getValue('errorCode')); } catch (e) {}
  var element = document.querySelector('.error-code');
  return element ? element.textContent : 'ERR_FAILED';
})())JS";

}  // namespace

BrowserWindow::BrowserWindow(CefRefPtr<BrowserImpl> browser, WebPage* page, const CefWindowInfo& windowInfo)
    : QWidget(QWidget::find(WId(windowInfo.parent_window))), m_browser(browser), m_page(page) {
  setAttribute(Qt::WA_NativeWindow);
  if (windowInfo.child && parentWidget()) {
    setGeometry(windowInfo.bounds.x, windowInfo.bounds.y, windowInfo.bounds.width,
                windowInfo.bounds.height);
  } else {
    // Pop-ups and DevTools: top-level windows owned by their parent window.
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toQString(windowInfo.window_name));
    resize(kDefaultWindowSize);
  }

  m_page->setParent(this);
  m_page->attachBrowser(browser.get());
  m_view = new QWebEngineView(this);
  m_view->setPage(m_page);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_view);

  // Key presses reach the page's focus proxy, which a cross-site navigation replaces.
  m_view->installEventFilter(this);
  watchFocusProxy();

  connect(m_page, &QWebEnginePage::titleChanged, this, &BrowserWindow::handleTitleChanged);
  connect(m_page, &QWebEnginePage::loadFinished, this, &BrowserWindow::handleLoadFinished);
  connect(m_page, &QWebEnginePage::windowCloseRequested, this, [this] { m_browser->CloseBrowser(false); });
  connect(m_view, &QWidget::customContextMenuRequested, this, &BrowserWindow::showContextMenu);
}

BrowserWindow::~BrowserWindow() {
  // The view and the page go before the browser reports its close.
  delete m_view;
  if (m_page) {
    m_page->attachBrowser(nullptr);
    deletePageAfterScriptCall(m_page);
  }
  m_browser->windowDestroyed();
}

void BrowserWindow::watchFocusProxy() {
  if (QWidget* proxy = m_view->focusProxy())
    proxy->installEventFilter(this);
}

bool BrowserWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view) {
    if (event->type() == QEvent::ChildAdded) {
      // The new child is the next focus proxy; the view adopts it a moment later.
      if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
        child->installEventFilter(this);
      QMetaObject::invokeMethod(this, &BrowserWindow::watchFocusProxy, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    return deliverKeyEvent(static_cast<QKeyEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

// Returns true when the handler swallowed the key.
bool BrowserWindow::deliverKeyEvent(QKeyEvent* event) {
  CefRefPtr<CefClient> client = m_browser->client();
  CefRefPtr<CefKeyboardHandler> handler = client ? client->GetKeyboardHandler() : nullptr;
  if (!handler)
    return false;
  CefRefPtr<CefBrowser> browser(m_browser.get());
  for (const CefKeyEvent& key : toCefKeyEvents(*event)) {
    bool isShortcut = false;
    if (handler->OnPreKeyEvent(browser, key, event, &isShortcut))
      return true;
  }
  return false;
}

void BrowserWindow::closeEvent(QCloseEvent* event) {
  m_browser->windowCloseRequested();
  event->accept();
}

void BrowserWindow::handleTitleChanged(const QString& title) {
  CefRefPtr<CefClient> client = m_browser->client();
  if (CefRefPtr<CefDisplayHandler> handler = client ? client->GetDisplayHandler() : nullptr)
    handler->OnTitleChange(m_browser.get(), toCefString(title));
}

void BrowserWindow::handleLoadFinished(bool ok) {
  if (ok || !m_page)
    return;
  const QUrl failedUrl = m_page->url();
  CefRefPtr<BrowserImpl> browser = m_browser;
  m_page->runJavaScript(QString::fromLatin1(kErrorNameScript), [browser, failedUrl](const QVariant& result) {
    const QString name = result.toString();
    const cef_errorcode_t code = name.isEmpty() ? ERR_ABORTED : netErrorCode(name);
    const QString text = name.isEmpty() ? QStringLiteral("ERR_ABORTED") : name;
    CefRefPtr<CefClient> client = browser->client();
    if (CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr)
      handler->OnLoadError(browser.get(), browser->GetMainFrame(), code, toCefString(text),
                           toCefString(failedUrl.toString()));
  });
}

void BrowserWindow::showContextMenu(const QPoint& position) {
  if (m_page)
    runContextMenu(m_browser.get(), m_page, m_view, position);
}

}  // namespace cef_internal
