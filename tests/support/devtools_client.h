#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QWebSocket>
#include <functional>
#include <optional>

namespace testsupport {

// A small client of the Chrome DevTools protocol, spoken over the endpoint a browser opens with
// --remote-debugging-port. Calls are synchronous: they run the event loop until the answer comes.
// `text` as a JavaScript string literal.
QString JsString(const QString& text);

class DevToolsClient : public QObject {
  Q_OBJECT
 public:
  explicit DevToolsClient(quint16 port = 8088, QObject* parent = nullptr);

  // The targets the endpoint lists (GET /json); empty when it does not answer.
  static QJsonArray listTargets(quint16 port = 8088, int timeoutMs = 3000);
  QJsonArray targets(int timeoutMs = 3000) const { return listTargets(m_port, timeoutMs); }
  // Targets of type "page" only.
  QJsonArray pages(int timeoutMs = 3000) const;

  // Connects to the first listed target of type "page" (whose url starts with `urlPrefix`, if given)
  // and enables the Page and Runtime domains.
  bool attachToPage(const QString& urlPrefix = {}, int timeoutMs = 10000);
  bool attach(const QString& webSocketDebuggerUrl, int timeoutMs = 10000);
  void detach();
  bool isAttached() const;
  QString targetId() const { return m_targetId; }

  // Sends a command and waits for its reply. The result object, or an empty object with error()
  // telling what went wrong (protocol error, time-out, closed connection).
  QJsonObject call(const QString& method, const QJsonObject& params = {}, int timeoutMs = 10000);
  QString error() const { return m_error; }

  // Evaluates `expression` in the page (promises awaited, result returned by value). An invalid
  // QVariant with error() set when the script threw or the call failed.
  QVariant evaluate(const QString& expression, int timeoutMs = 10000);
  // Evaluates `expression` for a number; -1 for anything else (undefined, a text, a thrown error),
  // so a count of 0 is never mistaken for a script that gave nothing.
  int evaluateNumber(const QString& expression, int timeoutMs = 10000);
  // Evaluates `expression` until it gives true, or the time runs out.
  bool waitForTrue(const QString& expression, int timeoutMs = 10000);

  // Navigates the page and waits for its load event (Page.loadEventFired).
  bool navigate(const QString& url, int timeoutMs = 15000);
  // location.href and document.readyState, read by script.
  QString location();

  // Protocol events received since attaching (or since clearEvents()), oldest first.
  QList<QJsonObject> events() const { return m_events; }
  void clearEvents() { m_events.clear(); }
  // Waits for an event with `method` (and for which `match` is true, if given); returns its params,
  // or nothing on time-out. Already received events count.
  std::optional<QJsonObject> waitForEvent(const QString& method, int timeoutMs = 10000,
                           const std::function<bool(const QJsonObject&)>& match = {});

  // Mouse input, as the page receives it. (Qt WebEngine 5.15 never answers Input.dispatchKeyEvent:
  // send keys through the window system, see XInput.)
  // A left (or "right", "middle") click at page coordinates; modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift.
  bool click(double x, double y, int modifiers = 0, const QString& button = "left");
  // The centre of the element `selector` in page coordinates; false when it is not found.
  bool elementCentre(const QString& selector, double* x, double* y);

 signals:
  void eventReceived(const QString& method, const QJsonObject& params);

 private:
  void onMessage(const QString& text);

  quint16 m_port;
  QWebSocket m_socket;
  QString m_targetId;
  int m_nextId = 1;
  QHash<int, QJsonObject> m_replies;
  QList<QJsonObject> m_events;
  QString m_error;
};

// A number a script gave, as an int; -1 for anything else (undefined, a text, ...).
int NumberOrMinusOne(const QVariant& value);

}  // namespace testsupport
