/*
 * A test HTTP or HTTPS server that answers from a table of canned pages and records every request
 * with its time. incomingConnection wraps each new socket, in TLS when the scheme asks for it.
 * readRequest then parses requests out of a buffer kept per socket, records each one, writes the
 * answer and emits requestReceived. For HTTPS, start() needs openssl on the path to make the
 * certificate before it listens.
 */
#include "tests/support/page_server.h"

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>

#include "tests/support/wait.h"

namespace testsupport {

QByteArray PressCountingPage() {
  return R"(<!doctype html><html><head><meta charset="utf-8"><title>Start</title></head>
<body style="margin:0; height: 100vh"><p>start page</p>
<script>window.presses = 0; addEventListener('mousedown', () => { window.presses++; });</script>
</body></html>)";
}

// Cuts off the query, so "/a?x=1" becomes "/a".
static QByteArray PathOnly(const QByteArray& path) {
  const int query = path.indexOf('?');
  return query < 0 ? path : path.left(query);
}

PageServer::PageServer(Scheme scheme, QObject* parent) : QTcpServer(parent), m_scheme(scheme) {}

bool PageServer::start(quint16 port) {
  // The certificate must exist before listening, because incomingConnection hands it to every TLS
  // socket.
  if (m_scheme == Scheme::Https && !makeCertificate()) return false;
  if (!listen(QHostAddress::LocalHost, port)) {
    m_error = errorString();
    return false;
  }
  // Started only after a successful listen, so receivedMs counts from when the server began
  // accepting.
  m_clock.start();
  return true;
}

// A fresh self-signed certificate for 127.0.0.1 and localhost, valid for two days.
bool PageServer::makeCertificate() {
  QTemporaryDir dir;
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                            "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
  // openssl writes into a temporary folder that is deleted on return, so the key and certificate
  // are read into memory before then.
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
    m_error = "openssl failed: " + QString::fromUtf8(openssl.readAllStandardError());
    return false;
  }
  QFile cert(dir.filePath("cert.pem")), key(dir.filePath("key.pem"));
  cert.open(QIODevice::ReadOnly);
  key.open(QIODevice::ReadOnly);
  m_certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
  m_key = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
  if (m_certificate.isNull() || m_key.isNull()) {
    m_error = "openssl wrote no usable certificate";
    return false;
  }
  return true;
}

QUrl PageServer::url(const QString& path) const {
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                  .arg(m_scheme == Scheme::Https ? "https" : "http")
                  .arg(serverPort())
                  .arg(path));
}

void PageServer::setPage(const QByteArray& path, const QByteArray& body,
                         const QByteArray& contentType, int status) {
  m_pages.insert(path, Page{body, contentType, status});
}

QList<RecordedRequest> PageServer::requestsFor(const QByteArray& path) const {
  QList<RecordedRequest> found;
  for (const RecordedRequest& r : m_requests)
    if (PathOnly(r.path) == path) found << r;
  return found;
}

bool PageServer::waitForRequest(const QByteArray& path, int timeoutMs) const {
  return WaitUntil([&] { return !requestsFor(path).isEmpty(); }, timeoutMs);
}

void PageServer::incomingConnection(qintptr descriptor) {
  QTcpSocket* socket;
  if (m_scheme == Scheme::Https) {
    auto* ssl = new QSslSocket(this);
    ssl->setSocketDescriptor(descriptor);
    ssl->setLocalCertificate(m_certificate);
    ssl->setPrivateKey(m_key);
    // The browser presents no client certificate, so none is requested.
    ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl->startServerEncryption();
    socket = ssl;
  } else {
    socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
  }
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // A browser may open a connection it never uses; it is closed with the server.
}

// Reads requests as they complete (a connection may carry several) and answers each.
void PageServer::readRequest(QTcpSocket* socket) {
  // Bytes left over from earlier readyRead calls are kept in a property on the socket and joined
  // with the new data.
  QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
  while (true) {
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    // Headers not yet complete: stop and wait for more bytes.
    if (headerEnd < 0) break;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    RecordedRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
      const int colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length").toInt();
    // A body not yet complete stops the loop as well. With the header end at byte 40 and
    // Content-Length 5, nothing is parsed until 49 bytes are buffered.
    if (buffer.size() < headerEnd + 4 + length) break;
    request.body = buffer.mid(headerEnd + 4, length);
    // Drops the finished request, so a second request already in the buffer is handled on the next
    // pass.
    buffer.remove(0, headerEnd + 4 + length);
    request.receivedMs = m_clock.elapsed();
    // The request is recorded before the answer is written, so a waitForRequest that succeeds
    // never depends on the reply having gone out.
    m_requests << request;

    const auto page = m_pages.constFind(PathOnly(request.path));
    const Page answer = page != m_pages.constEnd() ? *page : Page{"not found", "text/plain", 404};
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) +
                          (answer.status == 200 ? " OK" : " Status") + "\r\n";
    response += "Content-Type: " + answer.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\n";
    response += "Connection: keep-alive\r\n\r\n";
    // A HEAD answer keeps the Content-Length of the full body but sends no body.
    if (request.method != "HEAD") response += answer.body;
    socket->write(response);
    emit requestReceived(PathOnly(request.path));
  }
  socket->setProperty("buffer", buffer);
}

}  // namespace testsupport
