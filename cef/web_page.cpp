/*
 * Stands between Qt WebEngine and the program's CEF-style client. A pop-up request creates a
 * waiting child page, and that page's first real main-frame navigation is handed to the opener's
 * life-span handler. Certificate errors go to the request handler through a CertificateCallback.
 * Prompts are offered to the script bridge first, and feature permission requests are answered at
 * once.
 */
#include "cef/web_page.h"

#include <QWebEngineCertificateError>

#include "cef/browser_impl.h"
#include "cef/certificate_callback.h"
#include "cef/qt_string.h"
#include "cef/runtime_context.h"
#include "cef/script_bridge.h"

namespace cef_internal {

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // Every permission request for this page is answered by handleFeaturePermission.
  connect(this, &QWebEnginePage::featurePermissionRequested, this, &WebPage::handleFeaturePermission);
}

cef_window_open_disposition_t WebPage::disposition(WebWindowType type) {
  switch (type) {
    case WebBrowserTab: return WOD_NEW_FOREGROUND_TAB;
    case WebBrowserBackgroundTab: return WOD_NEW_BACKGROUND_TAB;
    case WebDialog: return WOD_NEW_POPUP;
    case WebBrowserWindow: return WOD_NEW_WINDOW;
  }
  return WOD_UNKNOWN;
}

// Returning no page would make Qt navigate this page itself for some clicks, so a waiting page is
// returned in every case.
QWebEnginePage* WebPage::createWindow(WebWindowType type) {
  // The waiting page is a QObject child of this page; it keeps its disposition for OnBeforePopup.
  auto* popup = new WebPage(profile(), this);
  popup->m_opener = this;
  popup->m_disposition = disposition(type);
  return popup;
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (m_opener && !m_browser) {
    // Blank and about: navigations come before the target's.
    if (!isMainFrame || url.isEmpty() || url.scheme() == "about")
      return true;
    WebPage* opener = m_opener;
    // m_opener is cleared before asking, so whatever the answer, later navigations of this page
    // take the normal path.
    m_opener = nullptr;
    if (opener->openPopup(this, url))
      return true;
    // Refused: the page deletes itself once control returns to the event loop, and the navigation
    // is cancelled.
    deleteLater();
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool WebPage::openPopup(WebPage* popup, const QUrl& url) {
  // An opener without a browser, such as one still waiting or already closed, cannot open pop-ups.
  if (!m_browser)
    return false;
  CefRefPtr<BrowserImpl> opener(m_browser);
  CefRefPtr<CefClient> client = opener->client();
  CefRefPtr<CefLifeSpanHandler> handler = client ? client->GetLifeSpanHandler() : nullptr;

  CefWindowInfo windowInfo;
  // These are the defaults given to OnBeforePopup: a pop-up of the opener's window, the opener's
  // client and default settings. The handler may change them by reference before create uses them.
  windowInfo.SetAsPopup(opener->GetWindowHandle(), CefString());
  CefRefPtr<CefClient> popupClient = client;
  CefBrowserSettings settings;
  CefPopupFeatures features;
  bool noJavascriptAccess = false;
  // A true return cancels the pop-up, and the caller then deletes the waiting page.
  if (handler && handler->OnBeforePopup(opener.get(), opener->GetMainFrame(), toCefString(url.toString()),
                                        CefString(), popup->m_disposition, true, features, windowInfo,
                                        popupClient, settings, &noJavascriptAccess))
    return false;
  BrowserImpl::create(windowInfo, popupClient, popup);
  return true;
}

bool WebPage::certificateError(const QWebEngineCertificateError& error) {
  CefRefPtr<CefClient> client = m_browser ? m_browser->client() : nullptr;
  CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr;
  if (!handler)
    return false;
  CefRefPtr<CertificateCallback> callback = new CertificateCallback(error);
  if (!handler->OnCertificateError(m_browser, error.error(), toCefString(error.url().toString()),
                                   nullptr, callback.get())) {
    // When the handler does not take the error, the callback is dropped and false refuses the
    // certificate.
    callback->drop();
    return false;
  }
  return callback->answerNowOrDefer();
}

bool WebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                               QString* result) {
  // Prompts the bridge does not claim fall through to Qt's own dialog.
  if (handleScriptBridgePrompt(this, securityOrigin, msg, defaultValue, result))
    return true;
  return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

// Camera, microphone and screen capture are granted while media streams are switched on; every
// other feature is refused, as nobody could be asked.
void WebPage::handleFeaturePermission(const QUrl& securityOrigin, Feature feature) {
  const bool media = feature == MediaAudioCapture || feature == MediaVideoCapture ||
                     feature == MediaAudioVideoCapture || feature == DesktopVideoCapture ||
                     feature == DesktopAudioVideoCapture;
  setFeaturePermission(securityOrigin, feature,
                       media && mediaStreamEnabled() ? PermissionGrantedByUser : PermissionDeniedByUser);
}

}  // namespace cef_internal
