#pragma once
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

// A minimal HTTP server on 127.0.0.1 for runtime tests: fixed pages by path, everything else 404.
class PageServer : public QObject {
 public:
  PageServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  void setPage(const QByteArray& path, const QByteArray& html) { m_pages[path] = html; }
  QString url(const QString& path, const QString& host = "127.0.0.1") const {
    return QString("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path);
  }

 private:
  void Answer(QTcpSocket* socket) {
    QByteArray& request = m_requests[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n"))
      return;
    const QByteArray path = request.split(' ').value(1);
    m_requests.remove(socket);
    const bool found = m_pages.contains(path);
    const QByteArray body = found ? m_pages.value(path) : QByteArray("not found");
    socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                  QByteArray("Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: ") +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer m_server;
  QMap<QByteArray, QByteArray> m_pages;
  QMap<QTcpSocket*, QByteArray> m_requests;
};
