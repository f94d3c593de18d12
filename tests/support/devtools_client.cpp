/*
 * Speaks the DevTools protocol to a page over a WebSocket, with each call made synchronous by
 * polling with WaitUntil until onMessage has filed the reply under the call's id. Targets come
 * from the HTTP list endpoint, and attachToPage picks a page from it and opens its socket. call()
 * sends a numbered command and takes the matching reply out of m_replies. Messages without an id
 * are events; they collect in m_events for waitForEvent and are also re-emitted as a signal. Every
 * command first clears m_error, so callers read error() right after the call they care about.
 */
#include "tests/support/devtools_client.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include "tests/support/wait.h"

namespace testsupport {

// Serialises a one-element JSON array and strips the brackets, leaving a quoted, escaped string
// literal; a"b gives ["a\"b"], which becomes "a\"b" with the quotes kept.
QString JsString(const QString& text) {
  const QString array =
      QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
  return array.mid(1, array.size() - 2);
}

DevToolsClient::DevToolsClient(quint16 port, QObject* parent) : QObject(parent), m_port(port) {
  m_socket.setProxy(QNetworkProxy::NoProxy);
  connect(&m_socket, &QWebSocket::textMessageReceived, this, &DevToolsClient::onMessage);
}

QJsonArray DevToolsClient::listTargets(quint16 port, int timeoutMs) {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port)));
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Whichever comes first, the reply finishing or the time-out, ends the local loop.
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  QJsonArray targets;
  // On a time-out or an error the array stays empty. Abort then stops a request that is still
  // running.
  if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
    targets = QJsonDocument::fromJson(reply->readAll()).array();
  reply->abort();
  reply->deleteLater();
  return targets;
}

QJsonArray DevToolsClient::pages(int timeoutMs) const {
  QJsonArray pages;
  for (const QJsonValue& t : targets(timeoutMs))
    if (t.toObject().value("type").toString() == "page") pages.append(t);
  return pages;
}

bool DevToolsClient::attachToPage(const QString& urlPrefix, int timeoutMs) {
  QString socketUrl;
  WaitUntil(
      [&] {
        // Each listing waits at most a second, so one slow answer cannot use up the whole
        // time-out.
        for (const QJsonValue& t : pages(1000)) {
          const QJsonObject page = t.toObject();
          // An empty prefix matches every url. Pages not yet offering a socket address are skipped
          // until a later poll.
          if (page.value("url").toString().startsWith(urlPrefix) &&
              page.contains("webSocketDebuggerUrl")) {
            socketUrl = page.value("webSocketDebuggerUrl").toString();
            m_targetId = page.value("id").toString();
            return true;
          }
        }
        return false;
      },
      timeoutMs, 100);
  if (socketUrl.isEmpty()) {
    m_error = "no page target listed";
    return false;
  }
  return attach(socketUrl, timeoutMs);
}

bool DevToolsClient::attach(const QString& webSocketDebuggerUrl, int timeoutMs) {
  // Ends any earlier connection and drops its unread replies before opening the new one.
  detach();
  m_socket.open(QUrl(webSocketDebuggerUrl));
  if (!WaitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs)) {
    m_error = "cannot connect to " + webSocketDebuggerUrl + ": " + m_socket.errorString();
    return false;
  }
  // Events from an earlier connection would otherwise satisfy waitForEvent for this page.
  m_events.clear();
  call("Page.enable", {}, timeoutMs);
  call("Runtime.enable", {}, timeoutMs);
  return m_error.isEmpty();
}

void DevToolsClient::detach() {
  if (m_socket.state() != QAbstractSocket::UnconnectedState) {
    m_socket.close();
    WaitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
  }
  // m_nextId is not reset, so ids sent after re-attaching never collide with the ids of dropped
  // replies.
  m_replies.clear();
}

bool DevToolsClient::isAttached() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

void DevToolsClient::onMessage(const QString& text) {
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  // Replies carry the id of their command; events carry only a method name.
  if (message.contains("id")) {
    m_replies.insert(message.value("id").toInt(), message);
  } else if (message.contains("method")) {
    m_events << message;
    emit eventReceived(message.value("method").toString(), message.value("params").toObject());
  }
}

QJsonObject DevToolsClient::call(const QString& method, const QJsonObject& params, int timeoutMs) {
  m_error.clear();
  if (!isAttached()) {
    m_error = "not attached";
    return {};
  }
  // Ids rise from 1 across the whole life of the object.
  const int id = m_nextId++;
  QJsonObject message{{"id", id}, {"method", method}};
  if (!params.isEmpty()) message.insert("params", params);
  m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  // Polls every 5 ms. A socket that drops ends the wait early, and the check below then tells a
  // closed connection apart from a time-out.
  if (!WaitUntil([&] { return m_replies.contains(id) || !isAttached(); }, timeoutMs, 5)) {
    m_error = method + ": no reply in time";
    return {};
  }
  if (!m_replies.contains(id)) {
    m_error = method + ": connection closed";
    return {};
  }
  // take() removes the reply, so m_replies holds only replies nobody has collected yet.
  const QJsonObject reply = m_replies.take(id);
  if (reply.contains("error")) {
    m_error = method + ": " + reply.value("error").toObject().value("message").toString();
    return {};
  }
  return reply.value("result").toObject();
}

int NumberOrMinusOne(const QVariant& value) {
  const int type = value.userType();
  // Only numeric types count, so a text such as "3" or an invalid QVariant from a failed call
  // gives -1.
  const bool number = type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong;
  return number ? value.toInt() : -1;
}

int DevToolsClient::evaluateNumber(const QString& expression, int timeoutMs) {
  return NumberOrMinusOne(evaluate(expression, timeoutMs));
}

QVariant DevToolsClient::evaluate(const QString& expression, int timeoutMs) {
  const QJsonObject result = call("Runtime.evaluate",
                                  {{"expression", expression},
                                   {"awaitPromise", true},
                                   {"returnByValue", true},
                                   {"userGesture", true}},
                                  timeoutMs);
  // call() has already set error() for a protocol error, a time-out or a closed connection.
  if (!m_error.isEmpty()) return {};
  if (result.contains("exceptionDetails")) {
    const QJsonObject details = result.value("exceptionDetails").toObject();
    // Prefers the exception's description and falls back to the summary text when there is none.
    m_error = "script threw: " +
              details.value("exception").toObject().value("description").toString(
                  details.value("text").toString());
    return {};
  }
  const QJsonObject value = result.value("result").toObject();
  // An undefined result becomes an invalid QVariant, the same as a failure, so callers check
  // error() to tell the two apart.
  if (value.value("type").toString() == "undefined") return QVariant();
  return value.value("value").toVariant();
}

bool DevToolsClient::waitForTrue(const QString& expression, int timeoutMs) {
  // Each evaluation gets 2 s, and a failed one counts as false, so a page still loading is simply
  // retried every 100 ms.
  return WaitUntil([&] { return evaluate(expression, 2000).toBool(); }, timeoutMs, 100);
}

bool DevToolsClient::navigate(const QString& url, int timeoutMs) {
  // Clearing the events first stops a load event from an earlier page from ending the wait.
  clearEvents();
  call("Page.navigate", {{"url", url}}, timeoutMs);
  if (!m_error.isEmpty()) return false;
  if (!waitForEvent("Page.loadEventFired", timeoutMs)) {
    m_error = "no load event after navigating to " + url;
    return false;
  }
  return true;
}

QString DevToolsClient::location() { return evaluate("location.href").toString(); }

std::optional<QJsonObject> DevToolsClient::waitForEvent(
    const QString& method, int timeoutMs, const std::function<bool(const QJsonObject&)>& match) {
  std::optional<QJsonObject> found;
  WaitUntil(
      [&] {
        // Scans from the oldest event and returns the first match. Events are not removed, so a
        // second call for the same method returns the same event again.
        for (const QJsonObject& event : m_events) {
          const QJsonObject params = event.value("params").toObject();
          if (event.value("method").toString() == method && (!match || match(params))) {
            found = params;
            return true;
          }
        }
        return false;
      },
      timeoutMs, 10);
  return found;
}

bool DevToolsClient::click(double x, double y, int modifiers, const QString& button) {
  // Sends the press and then the release, and stops at the first one the page refuses.
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    call("Input.dispatchMouseEvent", {{"type", type},
                                      {"x", x},
                                      {"y", y},
                                      {"button", button},
                                      {"clickCount", 1},
                                      {"modifiers", modifiers}});
    if (!m_error.isEmpty()) return false;
  }
  return true;
}

bool DevToolsClient::elementCentre(const QString& selector, double* x, double* y) {
  const QVariantList centre =
      evaluate(QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return null;"
                              " const r = e.getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                   .arg(JsString(selector)))
          .toList();
  // A missing element returns null and a failed evaluation returns an invalid value. Both turn
  // into an empty list here and so give false.
  if (centre.size() != 2) return false;
  *x = centre[0].toDouble();
  *y = centre[1].toDouble();
  return true;
}

}  // namespace testsupport
