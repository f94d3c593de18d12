#include "cef/frame_impl.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "cef/qt_string.h"
#include "cef/web_page.h"

namespace cef_internal {

QUrl FrameImpl::toUrl(const CefString& url) {
  const QString text = toQString(url).trimmed();
  const QUrl address(text);
  return address.scheme().isEmpty() && !text.isEmpty() ? QUrl::fromUserInput(text) : address;
}

void FrameImpl::LoadURL(const CefString& url) {
  if (WebPage* page = m_browser->page())
    page->load(toUrl(url));
}

// When the page already shows `url` (Chromium's error page for a failed load, say) its document is
// replaced in place, which keeps the address and the history. Otherwise the text is loaded as a new
// document under that address.
void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  WebPage* page = m_browser->page();
  if (!page)
    return;
  const QString html = toQString(string_val);
  const QUrl address = toUrl(url);
  if (page->url() == address) {
    const QByteArray literal = QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact);
    page->runJavaScript("document.documentElement.innerHTML = " +
                        QString::fromUtf8(literal.mid(1, literal.size() - 2)) + ";");
  } else {
    page->setHtml(html, address);
  }
}

CefString FrameImpl::GetURL() {
  WebPage* page = m_browser->page();
  return page ? toCefString(page->url().toString()) : CefString();
}

}  // namespace cef_internal
