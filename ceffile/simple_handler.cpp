#include "ceffile/simple_handler.h"

#include <QString>

#include "cef/cef_app.h"
#include "platform/native_window.h"

namespace {

// The DevTools command that menus may carry.
constexpr int kDevToolsCommand = MENU_ID_USER_FIRST;
constexpr int kF12KeyCode = 0x7B;

std::string HtmlEscaped(const std::string& text) {
  return QString::fromStdString(text).toHtmlEscaped().replace('\'', "&#39;").toStdString();
}

}  // namespace

SimpleHandler::SimpleHandler() = default;

SimpleHandler::BrowserList SimpleHandler::GetBrowserList() {
  QMutexLocker lock(&m_browserListLock);
  return m_browserList;
}

void SimpleHandler::OpenDevTools(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  const CefWindowHandle parent = browser->GetHost()->GetWindowHandle();
  CefWindowInfo windowInfo;
  windowInfo.SetAsPopup(parent, "DevTools");
  CefBrowserSettings settings;
  browser->GetHost()->ShowDevTools(windowInfo, this, settings, CefPoint());
}

// The title goes to the browser's own window: the main window's caption stays the program's.
void SimpleHandler::OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) {
  CEF_REQUIRE_UI_THREAD();
  platform::SetNativeWindowText(browser->GetHost()->GetWindowHandle(), title.ToString16());
}

// New tabs and windows open in place, in the opener's main frame.
bool SimpleHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const CefString& target_url,
                                  const CefString&, cef_window_open_disposition_t target_disposition, bool,
                                  const CefPopupFeatures&, CefWindowInfo&, CefRefPtr<CefClient>&,
                                  CefBrowserSettings&, bool*) {
  CEF_REQUIRE_UI_THREAD();
  switch (target_disposition) {
    case WOD_NEW_FOREGROUND_TAB:
    case WOD_NEW_BACKGROUND_TAB:
    case WOD_NEW_POPUP:
    case WOD_NEW_WINDOW:
      browser->GetMainFrame()->LoadURL(target_url);
      return true;
    default:
      return false;
  }
}

void SimpleHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  QMutexLocker lock(&m_browserListLock);
  m_browserList.push_back(browser);
}

bool SimpleHandler::DoClose(CefRefPtr<CefBrowser>) {
  CEF_REQUIRE_UI_THREAD();
  return false;
}

// The window stays open when the last browser goes; only the runtime's loop is told.
void SimpleHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  CEF_REQUIRE_UI_THREAD();
  bool empty = false;
  {
    QMutexLocker lock(&m_browserListLock);
    for (auto it = m_browserList.begin(); it != m_browserList.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        m_browserList.erase(it);
        break;
      }
    }
    empty = m_browserList.empty();
  }
  if (empty)
    CefQuitMessageLoop();
}

// A cancelled or replaced load (ERR_ABORTED) leaves the frame as it is.
void SimpleHandler::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t errorCode,
                                const CefString& errorText, const CefString& failedUrl) {
  CEF_REQUIRE_UI_THREAD();
  if (errorCode == ERR_ABORTED)
    return;
  frame->LoadString(ErrorPage(failedUrl.ToString(), errorText.ToString(), errorCode), failedUrl);
}

std::string SimpleHandler::ErrorPage(const std::string& failedUrl, const std::string& errorText, int errorCode) {
  return "<html><body bgcolor=\"white\"><h2>Failed to load URL " + HtmlEscaped(failedUrl) + " with error " +
         HtmlEscaped(errorText) + " (" + std::to_string(errorCode) + ").</h2></body></html>";
}

// Pages and frames get no menu; other menus keep their items.
void SimpleHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  CEF_REQUIRE_UI_THREAD();
  if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) != 0 && model->GetCount() > 0)
    model->Clear();
}

// Every command counts as handled, so no default action runs.
bool SimpleHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                                         CefRefPtr<CefContextMenuParams>, int command_id, int) {
  CEF_REQUIRE_UI_THREAD();
  if (command_id == kDevToolsCommand)
    OpenDevTools(browser);
  return true;
}

// F12 opens DevTools whatever the modifiers; the key still reaches the page.
bool SimpleHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle,
                                  bool*) {
  CEF_REQUIRE_UI_THREAD();
  if (event.type == KEYEVENT_RAWKEYDOWN && event.windows_key_code == kF12KeyCode)
    OpenDevTools(browser);
  return false;
}

bool SimpleHandler::OnKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent&, CefEventHandle) {
  CEF_REQUIRE_UI_THREAD();
  return false;
}

// Every certificate is accepted without asking.
bool SimpleHandler::OnCertificateError(CefRefPtr<CefBrowser>, cef_cert_error_t, const CefString&,
                                       CefRefPtr<CefSSLInfo>, CefRefPtr<CefRequestCallback> callback) {
  CEF_REQUIRE_UI_THREAD();
  callback->Continue(true);
  return true;
}
