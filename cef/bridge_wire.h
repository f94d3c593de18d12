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
// by that many bytes of UTF-8 JSON. Requests:
//   {"op":"context","baked":[extension names]}  -> {"globals":[...],"extensions":[page scripts]}
//   {"op":"call","fn":id,"args":[values]}        -> value
// Renderer to browser once at start: {"op":"hello","extensions":[{"name":..,"script":..}]} -> {}
// Values: ["u"] undefined, ["n"] null, ["b",bool], ["i",int], ["d",number or "NaN"/"Infinity"/
// "-Infinity"], ["s",text], ["o"] any object (its string value is empty).
namespace bridge_wire {

extern const QString kPromptMarker;

// A renderer's endpoint, found by the browser through the page's renderer process id.
QString RendererEndpointName(qint64 pid);
// Environment variable naming the browser's endpoint; renderers inherit it.
extern const char kBrowserEndpointVariable[];

QJsonValue EncodeValue(const CefRefPtr<CefV8Value>& value);
CefRefPtr<CefV8Value> DecodeValue(const QJsonValue& wire);
QByteArray EncodeValueText(const CefRefPtr<CefV8Value>& value);

// Larger frames are refused: the connection is dropped.
constexpr qint64 kMaxFrameBytes = qint64(256) << 20;

// Puts one frame into the socket's write buffer; the event loop (or WriteFrame) sends it.
bool QueueFrame(QLocalSocket* socket, const QByteArray& payload);

enum class FrameState { Incomplete, Complete, Refused };
// Takes one frame from what the socket has received so far, without waiting.
FrameState TakeFrame(QLocalSocket* socket, QByteArray* payload);

// Blocking forms, for threads without an event loop.
bool WriteFrame(QLocalSocket* socket, const QByteArray& payload, const QDeadlineTimer& deadline);
bool ReadFrame(QLocalSocket* socket, QByteArray* payload, const QDeadlineTimer& deadline);

}  // namespace bridge_wire
