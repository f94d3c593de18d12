/*
 * A localhost test web server. TlsServer hands out QSslSocket connections when setIdentity has
 * loaded a certificate, and plain sockets otherwise. PageServer listens on a port the system picks
 * and connects a readyRead handler to every accepted socket. Answer collects each socket's bytes
 * in m_requests until the header ends, then replies from m_pages and closes. Pages may be set at
 * any time, because each request looks them up when it completes.
 */
#pragma once
#include <QFile>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

// Accepts TLS connections with a fixed self-signed certificate when one is given.
class TlsServer : public QTcpServer {
 public:
  // A file that cannot be opened leaves its member null; the key is read as an RSA key in the
  // default PEM encoding.
  void setIdentity(const QString& certificateFile, const QString& keyFile) {
    QFile certificate(certificateFile), key(keyFile);
    if (certificate.open(QIODevice::ReadOnly))
      m_certificate = QSslCertificate(&certificate);
    if (key.open(QIODevice::ReadOnly))
      m_key = QSslKey(&key, QSsl::Rsa);
  }

 protected:
  void incomingConnection(qintptr descriptor) override {
    // A null certificate falls back to QTcpServer's own handling, which queues a plain,
    // unencrypted socket.
    if (m_certificate.isNull()) {
      QTcpServer::incomingConnection(descriptor);
      return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // The socket is queued before the handshake starts, so nextPendingConnection returns it at
    // once; its readyRead then carries decrypted request bytes.
    addPendingConnection(socket);
    socket->startServerEncryption();
  }

 private:
  QSslCertificate m_certificate;
  QSslKey m_key;
};

// A minimal HTTP (or HTTPS) server on 127.0.0.1 for runtime tests: fixed pages by path, everything
// else 404.
class PageServer : public QObject {
 public:
  // With a certificate and key (PEM files) it speaks HTTPS.
  explicit PageServer(const QString& certificateFile = QString(), const QString& keyFile = QString()) {
    if (!certificateFile.isEmpty())
      m_server.setIdentity(certificateFile, keyFile);
    m_scheme = certificateFile.isEmpty() ? "http" : "https";
    // Port 0 lets the system choose a free port, which url reads back through serverPort.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Using the socket as context ends this connection when deleteLater destroys the socket
        // after it disconnects.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  void setPage(const QByteArray& path, const QByteArray& html) { m_pages[path] = html; }
  QString url(const QString& path, const QString& host = "127.0.0.1") const {
    return QString("%1://%2:%3%4").arg(m_scheme, host).arg(m_server.serverPort()).arg(path);
  }

 private:
  void Answer(QTcpSocket* socket) {
    // operator[] makes an empty buffer on a socket's first call; later calls append, because a
    // request may arrive split over several reads.
    QByteArray& request = m_requests[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n"))
      return;
    // The path is the second space-separated token of the request line, so "GET /target HTTP/1.1"
    // gives "/target"; any query string stays part of the key.
    const QByteArray path = request.split(' ').value(1);
    m_requests.remove(socket);
    const bool found = m_pages.contains(path);
    const QByteArray body = found ? m_pages.value(path) : QByteArray("not found");
    socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                  QByteArray("Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: ") +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Together with "Connection: close", this limits each connection to one request and one
    // answer.
    socket->disconnectFromHost();
  }

  TlsServer m_server;
  QString m_scheme;
  QMap<QByteArray, QByteArray> m_pages;
  QMap<QTcpSocket*, QByteArray> m_requests;
};
