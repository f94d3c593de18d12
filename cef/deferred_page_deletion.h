#pragma once
#include <QHash>
#include <QPointer>

class QWebEnginePage;

namespace cef_internal {

// Pages waiting in a bridge call. The engine is inside such a page's prompt until the call ends, so
// a window closed meanwhile must not delete the page from under it: the page goes once the call has
// ended. Used on the Qt main thread.
class DeferredPageDeletion {
 public:
  // `page` waits in a call from now on.
  void callStarted(QWebEnginePage* page);
  // Its call has ended; deletes it (later) when its window went meanwhile. `page` may be gone by
  // other means: it is then not touched.
  void callEnded(QWebEnginePage* page);
  // Deletes `page` now, or once the call it waits in has ended.
  void deletePage(QWebEnginePage* page);

 private:
  struct Waiting {
    QPointer<QWebEnginePage> page;
    bool deleteAfterCall = false;
  };
  QHash<QWebEnginePage*, Waiting> m_waitingPages;
};

}  // namespace cef_internal
