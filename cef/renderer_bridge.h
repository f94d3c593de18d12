#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <deque>

#include "cef/cef_render_process_handler.h"

namespace cef_internal {

// The renderer process's side of the script bridge: answers the requests of page script, relayed by
// the browser process, with the application's render-process handler and the registered extensions.
// Requests are answered one at a time on the bridge thread; the page that asked is blocked in its
// prompt meanwhile, so handlers never run concurrently.
class RendererBridge {
 public:
  explicit RendererBridge(CefRefPtr<CefRenderProcessHandler> handler);

  // One request (wire format, see bridge_wire.h), one answer.
  QByteArray answer(const QByteArray& request);

  // The registered extensions as the hello message tells the browser process.
  QByteArray hello() const;

  // Contexts whose native functions stay callable; older ones are forgotten.
  static constexpr int kMaxContexts = 4096;

 private:
  struct Function {
    QString name;
    CefRefPtr<CefV8Handler> handler;
  };

  QByteArray createContext(const QJsonObject& request);
  QByteArray call(const QJsonObject& request);

  CefRefPtr<CefRenderProcessHandler> m_handler;
  QHash<QString, Function> m_functions;
  std::deque<QStringList> m_contextFunctions;  // oldest context first
  quint64 m_nextContext = 1;
};

// Starts serving the bridge for this renderer process on a thread of its own and announces the
// registered extensions to the browser process. Call once, after OnWebKitInitialized.
void StartRendererEndpoint(CefRefPtr<CefRenderProcessHandler> handler);

}  // namespace cef_internal
