#include "cef/bridge_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QtEndian>

#include <cmath>

#include "cef/v8_value.h"

namespace bridge_wire {

const QString kPromptMarker = QStringLiteral("\u0001quillmere-bridge\u0001");
const char kBrowserEndpointVariable[] = "QUILLMERE_BRIDGE_BROWSER";

QString RendererEndpointName(qint64 pid) { return QStringLiteral("quillmere-bridge-%1").arg(pid); }

QJsonValue EncodeValue(const CefRefPtr<CefV8Value>& value) {
  if (!value || value->IsUndefined())
    return QJsonArray{QStringLiteral("u")};
  if (value->IsNull())
    return QJsonArray{QStringLiteral("n")};
  if (value->IsBool())
    return QJsonArray{QStringLiteral("b"), value->GetBoolValue()};
  if (value->IsInt())
    return QJsonArray{QStringLiteral("i"), value->GetIntValue()};
  if (value->IsDouble()) {
    const double number = value->GetDoubleValue();
    if (std::isfinite(number))
      return QJsonArray{QStringLiteral("d"), number};
    const QString text = std::isnan(number) ? QStringLiteral("NaN")
                                            : (number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    return QJsonArray{QStringLiteral("d"), text};
  }
  if (value->IsString())
    return QJsonArray{QStringLiteral("s"), QString::fromStdU16String(value->GetStringValue().ToString16())};
  // Native function objects cannot be handed back to a page as values.
  return QJsonArray{value->IsFunction() ? QStringLiteral("u") : QStringLiteral("o")};
}

CefRefPtr<CefV8Value> DecodeValue(const QJsonValue& wire) {
  const QJsonArray array = wire.toArray();
  const QString tag = array.at(0).toString();
  const QJsonValue payload = array.at(1);
  if (tag == QLatin1String("s") && payload.isString())
    return CefV8Value::CreateString(payload.toString().toStdU16String());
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
    return CefV8Value::CreateDouble(std::nan(""));
  }
  if (tag == QLatin1String("b") && payload.isBool())
    return CefV8Value::CreateBool(payload.toBool());
  if (tag == QLatin1String("n"))
    return CefV8Value::CreateNull();
  if (tag == QLatin1String("o"))
    return cef_internal::V8Value::CreateObject().get();
  return CefV8Value::CreateUndefined();
}

QByteArray EncodeValueText(const CefRefPtr<CefV8Value>& value) {
  return QJsonDocument(EncodeValue(value).toArray()).toJson(QJsonDocument::Compact);
}

namespace {

// What Qt's waitFor functions take: -1 for no limit, else at least one millisecond.
int RemainingMilliseconds(const QDeadlineTimer& deadline) {
  return deadline.isForever() ? -1 : int(qMax<qint64>(1, deadline.remainingTime()));
}

}  // namespace

bool QueueFrame(QLocalSocket* socket, const QByteArray& payload) {
  char header[4];
  qToBigEndian(quint32(payload.size()), header);
  return socket->write(header, 4) == 4 && socket->write(payload) == payload.size();
}

FrameState TakeFrame(QLocalSocket* socket, QByteArray* payload) {
  char header[4];
  if (socket->peek(header, 4) < 4)
    return FrameState::Incomplete;
  const qint64 size = qFromBigEndian<quint32>(header);
  if (size > kMaxFrameBytes)
    return FrameState::Refused;
  if (socket->bytesAvailable() < 4 + size)
    return FrameState::Incomplete;
  socket->skip(4);
  *payload = socket->read(size);
  return FrameState::Complete;
}

bool WriteFrame(QLocalSocket* socket, const QByteArray& payload, const QDeadlineTimer& deadline) {
  if (!QueueFrame(socket, payload))
    return false;
  while (socket->bytesToWrite() > 0) {
    if (socket->waitForBytesWritten(RemainingMilliseconds(deadline)))
      continue;
    if (deadline.hasExpired() || socket->state() != QLocalSocket::ConnectedState)
      return false;
  }
  return true;
}

bool ReadFrame(QLocalSocket* socket, QByteArray* payload, const QDeadlineTimer& deadline) {
  for (;;) {
    switch (TakeFrame(socket, payload)) {
      case FrameState::Complete: return true;
      case FrameState::Refused: return false;
      case FrameState::Incomplete: break;
    }
    if (deadline.hasExpired() || socket->state() != QLocalSocket::ConnectedState)
      return false;
    socket->waitForReadyRead(RemainingMilliseconds(deadline));
  }
}

}  // namespace bridge_wire
