#include "cef/deferred_page_deletion.h"

#include <QWebEnginePage>

namespace cef_internal {

void DeferredPageDeletion::callStarted(QWebEnginePage* page) { m_waitingPages.insert(page, Waiting{page, false}); }

void DeferredPageDeletion::callEnded(QWebEnginePage* page) {
  const Waiting waiting = m_waitingPages.take(page);
  if (waiting.deleteAfterCall && waiting.page)
    waiting.page->deleteLater();  // runs once the engine has left the prompt
}

void DeferredPageDeletion::deletePage(QWebEnginePage* page) {
  const auto waiting = m_waitingPages.find(page);
  if (waiting == m_waitingPages.end()) {
    delete page;
    return;
  }
  page->setParent(nullptr);  // its window goes now
  waiting->deleteAfterCall = true;
}

}  // namespace cef_internal
