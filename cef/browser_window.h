#pragma once
#include <QPointer>
#include <QWidget>

#include "cef/browser_impl.h"

class QWebEngineView;

namespace cef_internal {

class WebPage;

// The native window of a browser: a view of the page filling it. It feeds the client's display,
// load, context menu and keyboard handlers from the view's signals and events.
class BrowserWindow : public QWidget {
  Q_OBJECT

 public:
  BrowserWindow(CefRefPtr<BrowserImpl> browser, WebPage* page, const CefWindowInfo& windowInfo);
  ~BrowserWindow() override;

  WebPage* page() const { return m_page; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void watchFocusProxy();
  bool deliverKeyEvent(QKeyEvent* event);
  void handleTitleChanged(const QString& title);
  void handleLoadFinished(bool ok);
  void showContextMenu(const QPoint& position);

  CefRefPtr<BrowserImpl> m_browser;
  QPointer<WebPage> m_page;
  QWebEngineView* m_view = nullptr;
};

}  // namespace cef_internal
