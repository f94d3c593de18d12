#pragma once
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

class QLocalServer;
class QLocalSocket;
class QWebEnginePage;
class QWebEngineProfile;

namespace cef_internal {

// The browser process's side of the script bridge. It gives every document of every page, in every
// frame, the page script that reaches native functions, and relays that script's requests (arriving
// as prompts) to the renderer process that shows the page. Lives on the Qt main thread.
class BrowserBridge : public QObject {
  Q_OBJECT

 public:
  // How long one relayed request may take before the page's call ends with `undefined`.
  static constexpr int kRequestTimeoutMs = 1000;

  static BrowserBridge* instance();

  // Adds the page script to `profile` and opens the endpoint renderers announce themselves to.
  void install(QWebEngineProfile* profile);

  // A prompt of `page`: true when it was a bridge request, with the answer in *result.
  bool handlePrompt(QWebEnginePage* page, const QString& message, const QString& defaultValue, QString* result);

  // Deletes `page` now, or once the bridge call it waits in has ended: the engine is inside that
  // page's prompt until then, and a window closed meanwhile must not take the page from under it.
  void deletePage(QWebEnginePage* page);

  // The request relayed to the renderer process `pid` and its answer; empty when there is none in time.
  // Waits in a nested event loop: everything else on this thread goes on meanwhile, including
  // further relays, which end by the deadlines of those they are nested in.
  QByteArray relay(qint64 pid, const QByteArray& request);

  // The page script as built now (with the extensions learnt so far).
  QString pageScript() const;

 private:
  struct Extension {
    QString name;
    QString script;
  };

  BrowserBridge() = default;
  ~BrowserBridge() override;
  void acceptAnnouncement();
  void learnExtensions(const QByteArray& hello);
  void updateProfileScript();
  QLocalSocket* connectionTo(qint64 pid);
  bool exchange(QLocalSocket* socket, const QByteArray& request, const QDeadlineTimer& deadline, QByteArray* answer);
  void dropConnection(qint64 pid);

  QPointer<QWebEngineProfile> m_profile;
  QLocalServer* m_announcements = nullptr;
  QHash<qint64, QLocalSocket*> m_renderers;  // open connections
  QSet<qint64> m_endpoints;                  // renderers connected to that may have left their endpoint
  QSet<qint64> m_busy;                       // renderers with a request in flight
  QVector<QDeadlineTimer> m_waits;           // deadlines of the relays in flight, innermost last
  QHash<QWebEnginePage*, bool> m_waitingPages;  // pages in a call, and whether to delete them after it
  QVector<Extension> m_extensions;
};

}  // namespace cef_internal
