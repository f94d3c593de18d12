/*
 * Converts V8 values to and from tagged JSON arrays, builds and splits request frames that carry
 * the asking origin, and reads and writes length-prefixed frames on local sockets. takeFrame is
 * the only parser of incoming frames. Event-driven callers run it on readyRead, and readFrame
 * loops over it with blocking waits until a deadline. queueFrame only fills the write buffer;
 * writeFrame adds the wait for that buffer to drain.
 */
#include "cef/bridge_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QtEndian>

#include <cmath>

#include "cef/qt_string.h"
#include "cef/v8_value.h"

namespace bridge_wire {

const QString kPromptMarker = QStringLiteral("\u0001quillmere-bridge\u0001");
QJsonValue encodeValue(const CefRefPtr<CefV8Value>& value) {
  // A null handle is encoded as undefined, the same as an undefined value.
  if (!value || value->IsUndefined())
    return QJsonArray{QStringLiteral("u")};
  if (value->IsNull())
    return QJsonArray{QStringLiteral("n")};
  if (value->IsBool())
    return QJsonArray{QStringLiteral("b"), value->GetBoolValue()};
  // An int value takes the "i" tag here and never reaches the double branch.
  if (value->IsInt())
    return QJsonArray{QStringLiteral("i"), value->GetIntValue()};
  if (value->IsDouble()) {
    const double number = value->GetDoubleValue();
    // JSON has no NaN or infinities, so those travel as the strings the header lists.
    if (std::isfinite(number))
      return QJsonArray{QStringLiteral("d"), number};
    const QString text = std::isnan(number) ? QStringLiteral("NaN")
                                            : (number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    return QJsonArray{QStringLiteral("d"), text};
  }
  if (value->IsString())
    return QJsonArray{QStringLiteral("s"), cef_internal::toQString(value->GetStringValue())};
  // Native function objects cannot be handed back to a page as values.
  return QJsonArray{value->IsFunction() ? QStringLiteral("u") : QStringLiteral("o")};
}

CefRefPtr<CefV8Value> decodeValue(const QJsonValue& wire) {
  // A missing element reads as an undefined QJsonValue. An empty array or a non-array value
  // therefore gets an empty tag and ends as undefined, and so does a known tag whose payload has
  // the wrong type.
  const QJsonArray array = wire.toArray();
  const QString tag = array.at(0).toString();
  const QJsonValue payload = array.at(1);
  if (tag == QLatin1String("s") && payload.isString())
    return CefV8Value::CreateString(cef_internal::toCefString(payload.toString()));
  if (tag == QLatin1String("i") && payload.isDouble())
    return CefV8Value::CreateInt(std::int32_t(payload.toInt()));
  if (tag == QLatin1String("d")) {
    if (payload.isDouble())
      return CefV8Value::CreateDouble(payload.toDouble());
    const QString text = payload.toString();
    if (text == QLatin1String("Infinity"))
      return CefV8Value::CreateDouble(HUGE_VAL);
    if (text == QLatin1String("-Infinity"))
      return CefV8Value::CreateDouble(-HUGE_VAL);
    // Reached for "NaN" and for any other non-number payload under "d".
    return CefV8Value::CreateDouble(std::nan(""));
  }
  if (tag == QLatin1String("b") && payload.isBool())
    return CefV8Value::CreateBool(payload.toBool());
  if (tag == QLatin1String("n"))
    return CefV8Value::CreateNull();
  // Every object arrives as a new empty object; nothing of the sent object is carried.
  if (tag == QLatin1String("o"))
    return cef_internal::V8Value::CreateObject().get();
  return CefV8Value::CreateUndefined();
}

QByteArray encodeValueText(const CefRefPtr<CefV8Value>& value) {
  return QJsonDocument(encodeValue(value).toArray()).toJson(QJsonDocument::Compact);
}

namespace {
const QByteArray kTopLevelMark = QByteArrayLiteral(" top");
}

QByteArray requestFrom(const QString& origin, const QByteArray& request, bool topLevel) {
  // Example: origin o, topLevel true and request R give the bytes "o top\nR".
  return origin.toUtf8() + (topLevel ? kTopLevelMark : QByteArray()) + '\n' + request;
}

bool splitRequest(const QByteArray& frame, QString* origin, bool* topLevel, QByteArray* request) {
  // Only the first line feed splits, so line feeds inside the JSON request stay in *request.
  int end = frame.indexOf('\n');
  if (end < 0)
    return false;
  *request = frame.mid(end + 1);
  // A serialised origin has no blanks.
  *topLevel = QByteArray::fromRawData(frame.constData(), end).endsWith(kTopLevelMark);
  // Example: for "o top\nR", end is 5; removing the mark makes it 1, giving origin "o" and request
  // "R".
  if (*topLevel)
    end -= kTopLevelMark.size();
  *origin = QString::fromUtf8(frame.constData(), end);
  return true;
}

namespace {

// What Qt's waitFor functions take: -1 for no limit, else at least one millisecond.
int remainingMilliseconds(const QDeadlineTimer& deadline) {
  // Example: an expired deadline has 0 remaining, which becomes 1.
  return deadline.isForever() ? -1 : int(qMax<qint64>(1, deadline.remainingTime()));
}

}  // namespace

bool queueFrame(QLocalSocket* socket, const QByteArray& payload) {
  char header[4];
  // Example: a 300-byte payload gets the header 00 00 01 2C. The function returns false when
  // either write takes fewer bytes than asked.
  qToBigEndian(quint32(payload.size()), header);
  return socket->write(header, 4) == 4 && socket->write(payload) == payload.size();
}

FrameState takeFrame(QLocalSocket* socket, qint64 maxBytes, QByteArray* payload) {
  char header[4];
  // peek leaves the bytes in the buffer, so an incomplete frame is found whole on a later call.
  if (socket->peek(header, 4) < 4)
    return FrameState::Incomplete;
  const qint64 size = qFromBigEndian<quint32>(header);
  // Checked before the body arrives, so an oversized length is refused as soon as its four header
  // bytes are in. With kMaxAnswerBytes, 4,194,304 passes and 4,194,305 is refused.
  if (size > maxBytes)
    return FrameState::Refused;
  if (socket->bytesAvailable() < 4 + size)
    return FrameState::Incomplete;
  // Header and body leave the buffer together, and only once both are there.
  socket->skip(4);
  *payload = socket->read(size);
  return FrameState::Complete;
}

// Counts any unread byte, such as a header whose body is still on its way.
bool framePending(QLocalSocket* socket) { return socket->bytesAvailable() > 0; }

bool writeFrame(QLocalSocket* socket, const QByteArray& payload, const QDeadlineTimer& deadline) {
  if (!queueFrame(socket, payload))
    return false;
  // waitForBytesWritten can return false with time left; the loop then waits again as long as the
  // socket is still connected.
  while (socket->bytesToWrite() > 0) {
    if (socket->waitForBytesWritten(remainingMilliseconds(deadline)))
      continue;
    if (deadline.hasExpired() || socket->state() != QLocalSocket::ConnectedState)
      return false;
  }
  return true;
}

bool readFrame(QLocalSocket* socket, qint64 maxBytes, QByteArray* payload, const QDeadlineTimer& deadline) {
  for (;;) {
    // Data already buffered is taken before any wait, so a frame that arrived together with an
    // earlier one needs no wait.
    switch (takeFrame(socket, maxBytes, payload)) {
      case FrameState::Complete: return true;
      case FrameState::Refused: return false;
      case FrameState::Incomplete: break;
    }
    if (deadline.hasExpired() || socket->state() != QLocalSocket::ConnectedState)
      return false;
    // Its result is not used, because the next pass retries takeFrame and checks the deadline and
    // state again.
    socket->waitForReadyRead(remainingMilliseconds(deadline));
  }
}

}  // namespace bridge_wire
