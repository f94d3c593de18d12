#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonValue>
#include <QString>

#include "cef/cef_v8.h"

class QLocalSocket;

// What travels between page script, the browser process and renderer processes.
//
// Page to browser: prompt(kPromptMarker, request) with the JSON request as the default text; the
// prompt's answer is the JSON answer (an empty answer means "no answer").
// Browser to renderer and back: frames over a local socket, each a 4-byte big-endian length followed
// by that many bytes. A request frame is the requesting document's origin (told by the engine, never
// by the page), " top" when that is the origin of the page's top-level document, a line feed, then
// the page's UTF-8 JSON request:
//   {"op":"context","baked":[extension names]}  -> {"globals":[...],"extensions":[page scripts]}
//   {"op":"call","fn":id,"args":[values]}        -> value
// Renderer to browser once at start: {"op":"hello","extensions":[{"name":..,"script":..}]} -> {}
// Values: ["u"] undefined, ["n"] null, ["b",bool], ["i",int], ["d",number or "NaN"/"Infinity"/
// "-Infinity"], ["s",text], ["o"] any object (its string value is empty).
namespace bridge_wire {

extern const QString kPromptMarker;

QJsonValue encodeValue(const CefRefPtr<CefV8Value>& value);
CefRefPtr<CefV8Value> decodeValue(const QJsonValue& wire);
QByteArray encodeValueText(const CefRefPtr<CefV8Value>& value);

// A request as the renderer gets it: the origin of the document that asked, whether that is the
// top-level document's origin, then the request.
QByteArray requestFrom(const QString& origin, const QByteArray& request, bool topLevel = false);
// Splits what requestFrom made; false for anything else.
bool splitRequest(const QByteArray& frame, QString* origin, bool* topLevel, QByteArray* request);

// Largest frames each side takes; larger ones end the connection. Requests carry a page's arguments
// (two strings of 20 million characters fit); answers and announcements carry the small values and
// extension scripts the renderer sends.
constexpr qint64 kMaxRequestBytes = qint64(64) << 20;
constexpr qint64 kMaxAnswerBytes = qint64(4) << 20;
// A frame that has begun must be whole within this time; the browser gives up on a call sooner.
constexpr int kFrameDeadlineMs = 2000;

// Puts one frame into the socket's write buffer; the event loop (or writeFrame) sends it.
bool queueFrame(QLocalSocket* socket, const QByteArray& payload);

enum class FrameState { Incomplete, Complete, Refused };
// Takes one frame from what the socket has received so far, without waiting. Refused: larger than
// maxBytes.
FrameState takeFrame(QLocalSocket* socket, qint64 maxBytes, QByteArray* payload);
// True while a frame has begun to arrive but is not whole yet.
bool framePending(QLocalSocket* socket);

// Blocking forms, for threads without an event loop.
bool writeFrame(QLocalSocket* socket, const QByteArray& payload, const QDeadlineTimer& deadline);
bool readFrame(QLocalSocket* socket, qint64 maxBytes, QByteArray* payload, const QDeadlineTimer& deadline);

}  // namespace bridge_wire
