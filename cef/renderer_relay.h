#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

class QLocalSocket;

namespace cef_internal {

// Carries requests from the browser process to renderer processes' endpoints in the bridge folder
// and brings back their answers. Before anything is sent, the endpoint must belong to this user and
// to the very renderer process asked for. Lives on the Qt main thread.
class RendererRelay : public QObject {
  Q_OBJECT

 public:
  // How long one request may take before it ends without an answer.
  static constexpr int kRequestTimeoutMs = 1000;

  explicit RendererRelay(QObject* parent = nullptr);

  // The folder the renderers' endpoints are in.
  void setFolder(const QString& folder) { m_folder = folder; }

  // Sends one request frame to the renderer process `pid` and returns its answer; empty when there
  // is none in time. Enters a nested event loop while it waits: everything else on this thread goes
  // on meanwhile, including further relays, which end by the deadlines of those they are nested in.
  QByteArray relay(qint64 pid, const QByteArray& frame);

 private:
  QLocalSocket* connectionTo(qint64 pid);
  bool exchange(QLocalSocket* socket, qint64 pid, const QByteArray& frame, const QDeadlineTimer& deadline,
                QByteArray* answer);
  void dropConnection(qint64 pid);
  void forgetEndpointOnceGone(qint64 pid);

  QString m_folder;
  QHash<qint64, QLocalSocket*> m_renderers;  // open connections
  QSet<qint64> m_busy;                       // renderers with a request in flight
  QVector<QDeadlineTimer> m_waits;           // deadlines of the relays in flight, innermost last
};

}  // namespace cef_internal
