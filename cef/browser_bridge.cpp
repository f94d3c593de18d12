#include "cef/browser_bridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "cef/announcement_cache.h"
#include "cef/announcement_server.h"
#include "cef/bridge_folder.h"
#include "cef/bridge_wire.h"
#include "cef/renderer_relay.h"
#include "cef/stale_bridge_folders.h"

namespace cef_internal {

static_assert(BrowserBridge::kRequestTimeoutMs == RendererRelay::kRequestTimeoutMs, "one bound for a call");

// Belongs to the application object, so that its folder, with the endpoints of renderers still
// around, is removed when the program ends.
BrowserBridge* BrowserBridge::instance() {
  static QPointer<BrowserBridge> bridge;
  if (!bridge) {
    bridge = new BrowserBridge();
    bridge->setParent(QCoreApplication::instance());
  }
  return bridge;
}

BrowserBridge::BrowserBridge() : m_folder(new BridgeFolder()), m_relay(new RendererRelay(this)) {
  if (m_folder->path().isEmpty())
    qWarning("script bridge: no endpoint folder, page calls give undefined: %s", qPrintable(m_folder->why()));
  m_relay->setFolder(m_folder->path());
}

BrowserBridge::~BrowserBridge() {
  if (m_cleanup) {
    m_cleanup->wait();
    delete m_cleanup;
  }
}

QString BrowserBridge::folder() const { return m_folder->path(); }

void BrowserBridge::install(QWebEngineProfile* profile) {
  m_pageScript.setProfile(profile);
  if (!m_announcementCache && profile && !profile->isOffTheRecord()) {
    m_announcementCache = std::make_unique<AnnouncementCache>(profile->persistentStoragePath());
    const QByteArray kept = m_announcementCache->load();
    // Renderers that announce just this need not wait: the profile's script has it from now on.
    if (!kept.isEmpty() && !m_folder->path().isEmpty()) {
      m_pageScript.learn(kept);
      AnnouncementCache::exportDigest(kept);
    }
  }
  if (!m_cleanup)
    m_cleanup = startStaleBridgeFolderRemoval(BridgeFolder::parent(), kCleanupBudgetMs);
  if (m_announcements || m_folder->path().isEmpty())
    return;
  m_announcements = new AnnouncementServer(this);
  QString why;
  if (!m_announcements->listen(BridgeFolder::browserEndpoint(m_folder->path()), &why))
    qWarning("script bridge: renderers cannot announce their extensions: %s", qPrintable(why));
  // A renderer waits for the answer, so the page script is up to date before that renderer creates
  // its first document. The next start gets the announcement once the answer is on its way.
  connect(m_announcements, &AnnouncementServer::announced, this, [this](const QByteArray& hello) {
    m_pageScript.learn(hello);
    if (m_announcementCache)
      QMetaObject::invokeMethod(this, [this, hello] { m_announcementCache->save(hello); }, Qt::QueuedConnection);
  });
}

// The page's renderer is blocked in its prompt until the answer comes; this thread is not. Like a
// modal prompt dialog it waits in a nested event loop, so the program's windows, timers and sockets
// go on meanwhile. (Chromium's own work on this thread waits: the engine does not run its tasks in
// a loop nested in one of them.) The request goes out with the origin the engine says the asking
// document has, which the page cannot forge, and whether the page's top-level document has it.
bool BrowserBridge::handlePrompt(QWebEnginePage* page, const QUrl& securityOrigin, const QString& message,
                                 const QString& defaultValue, QString* result) {
  if (!page || message != bridge_wire::kPromptMarker)
    return false;
  const QPointer<BrowserBridge> alive(this);
  m_pageDeletion.callStarted(page);
  const QUrl top = page->url();
  const bool topLevel = top.scheme() == securityOrigin.scheme() && top.host() == securityOrigin.host() &&
                        top.port() == securityOrigin.port();
  const QByteArray frame = bridge_wire::requestFrom(securityOrigin.toString(), defaultValue.toUtf8(), topLevel);
  *result = QString::fromUtf8(relay(page->renderProcessPid(), frame));
  if (alive)
    m_pageDeletion.callEnded(page);
  return true;
}

void BrowserBridge::deletePage(QWebEnginePage* page) { m_pageDeletion.deletePage(page); }

QByteArray BrowserBridge::relay(qint64 pid, const QByteArray& frame) { return m_relay->relay(pid, frame); }

}  // namespace cef_internal
