#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

namespace testsupport {

// A start page filling the window that counts the mouse presses reaching it in `window.presses`:
// a press a modal window takes away never arrives there.
QByteArray PressCountingPage();

// One request as the server received it.
struct RecordedRequest {
  QByteArray method;
  QByteArray path;  // with the query, as sent
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  qint64 receivedMs = 0;  // on the server's clock (see clock())
};

// A small HTTP/1.1 server on 127.0.0.1 that serves given pages and records every request.
// Plain HTTP, or HTTPS with a self-signed certificate made for it at start (by openssl).
// It runs on the thread's event loop: wait with testsupport::WaitUntil, not with sleep.
class PageServer : public QTcpServer {
  Q_OBJECT
 public:
  enum class Scheme { Http, Https };
  explicit PageServer(Scheme scheme = Scheme::Http, QObject* parent = nullptr);

  // Listens on 127.0.0.1:`port` (0: any free port).
  bool start(quint16 port = 0);
  QUrl url(const QString& path = "/") const;
  QString error() const { return m_error; }

  // Serves `body` at `path` (the query is ignored when matching). Unknown paths get 404.
  void setPage(const QByteArray& path, const QByteArray& body,
               const QByteArray& contentType = "text/html; charset=utf-8", int status = 200);

  QList<RecordedRequest> requests() const { return m_requests; }
  // Requests whose path (query ignored) is `path`.
  QList<RecordedRequest> requestsFor(const QByteArray& path) const;
  void clearRequests() { m_requests.clear(); }
  bool waitForRequest(const QByteArray& path, int timeoutMs = 10000) const;
  // The clock that stamps requests; started with the server, restartable.
  QElapsedTimer& clock() { return m_clock; }

 signals:
  void requestReceived(const QByteArray& path);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Page {
    QByteArray body, contentType;
    int status = 200;
  };
  void readRequest(QTcpSocket* socket);
  bool makeCertificate();

  Scheme m_scheme;
  QSslCertificate m_certificate;
  QSslKey m_key;
  QHash<QByteArray, Page> m_pages;
  QList<RecordedRequest> m_requests;
  QElapsedTimer m_clock;
  QString m_error;
};

}  // namespace testsupport
