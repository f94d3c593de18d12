#pragma once
#include <QPointer>
#include <QWebEnginePage>

#include "cef/cef_types.h"

namespace cef_internal {

class BrowserImpl;

// A browser's page. Besides showing the document it answers Chromium's questions through the
// browser's client: pop-ups, certificate errors, media-capture permissions and script prompts.
//
// A pop-up request first gets a page with no view and no browser (Qt needs a page at once, but
// tells the target address only when that page navigates). Its first real navigation asks the
// opener's client (OnBeforePopup); the page then becomes a pop-up browser or is dropped.
class WebPage : public QWebEnginePage {
  Q_OBJECT

 public:
  explicit WebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

  // The browser showing this page; null while the page waits to become a pop-up and after close.
  void attachBrowser(BrowserImpl* browser) { m_browser = browser; }
  BrowserImpl* browser() const { return m_browser; }

  // The disposition Chromium gives a Qt window type.
  static cef_window_open_disposition_t disposition(WebWindowType type);

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  bool certificateError(const QWebEngineCertificateError& error) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

 private:
  void handleFeaturePermission(const QUrl& securityOrigin, Feature feature);
  // Asks the client whether `popup` may open `url`; true when it became a pop-up browser.
  bool openPopup(WebPage* popup, const QUrl& url);

  BrowserImpl* m_browser = nullptr;
  // Set while this page waits for its first navigation to become a pop-up.
  QPointer<WebPage> m_opener;
  cef_window_open_disposition_t m_disposition = WOD_UNKNOWN;
};

}  // namespace cef_internal
