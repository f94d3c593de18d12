#pragma once
#include <QObject>
#include <QString>
#include <memory>

#include "cef/deferred_page_deletion.h"
#include "cef/page_script.h"

class QThread;
class QWebEnginePage;
class QWebEngineProfile;

namespace cef_internal {

class AnnouncementCache;
class AnnouncementServer;
class BridgeFolder;
class RendererRelay;

// The browser process's side of the script bridge. It gives every document of every page, in every
// frame, the page script that reaches native functions, and relays that script's requests (arriving
// as prompts) to the renderer process that shows the page. Its endpoints live in a folder of this
// user's own. Lives on the Qt main thread.
class BrowserBridge : public QObject {
  Q_OBJECT

 public:
  // How long one relayed request may take before the page's call ends with `undefined`.
  static constexpr int kRequestTimeoutMs = 1000;
  // How long the removal of folders left by killed clients may take; it runs beside start-up.
  static constexpr int kCleanupBudgetMs = 200;

  // Made on first use: its folder is made then, and renderers started later are handed it.
  static BrowserBridge* instance();

  // Adds the page script to `profile` (with the extensions the last start's renderers announced, when
  // this executable kept them), opens the endpoint renderers announce themselves to and starts
  // removing what killed clients left. Call before any renderer starts. With a null `profile` only
  // the endpoint and the removal start (the bench relays in-process that way).
  void install(QWebEngineProfile* profile);

  // A prompt of `page`: true when it was a bridge request, with the answer in *result. Enters a
  // nested event loop (see relay).
  bool handlePrompt(QWebEnginePage* page, const QUrl& securityOrigin, const QString& message,
                    const QString& defaultValue, QString* result);

  // Deletes `page` now, or once the bridge call it waits in has ended.
  void deletePage(QWebEnginePage* page);

  // A request frame (bridge_wire::requestFrom) relayed to the renderer process `pid`, and its answer;
  // empty when there is none in time. Waits in a nested event loop: everything else on this thread
  // goes on meanwhile, including further relays, which end by the deadlines of those they are nested in.
  QByteArray relay(qint64 pid, const QByteArray& frame);

  // The page script as built now (with the extensions learnt so far).
  QString pageScript() const { return m_pageScript.text(); }

  // The folder of this process's endpoints.
  QString folder() const;

 private:
  BrowserBridge();
  ~BrowserBridge() override;

  std::unique_ptr<BridgeFolder> m_folder;
  PageScript m_pageScript;
  std::unique_ptr<AnnouncementCache> m_announcementCache;
  AnnouncementServer* m_announcements = nullptr;
  RendererRelay* m_relay;
  DeferredPageDeletion m_pageDeletion;
  QThread* m_cleanup = nullptr;
};

}  // namespace cef_internal
