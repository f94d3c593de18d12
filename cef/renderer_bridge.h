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
//
// Script contexts belong to the origin of the document that announced them, and a page reaches only
// the functions of its own origin's contexts. Contexts whose functions share a handler share their
// ids, so announcing more contexts makes nothing new. Each origin keeps its newest contexts, and
// the origins used last are kept, those of pages' top-level documents apart from the others: a
// frame announcing contexts without end forgets only its own origin's oldest ones, and frames of
// ever more origins push out only other frames' origins.
class RendererBridge {
 public:
  explicit RendererBridge(CefRefPtr<CefRenderProcessHandler> handler);

  // One request frame (bridge_wire::requestFrom), one answer.
  QByteArray answer(const QByteArray& frame);

  // The registered extensions as the hello message tells the browser process.
  static QByteArray hello();

  static constexpr int kMaxContextsPerOrigin = 1024;
  static constexpr int kMaxOrigins = 256;          // of frames below the top level
  static constexpr int kMaxTopLevelOrigins = 64;   // of pages' top-level documents

 private:
  struct Function {
    QString name;
    CefRefPtr<CefV8Handler> handler;
    int contexts = 0;  // how many remembered contexts have it
  };
  struct Origin {
    QHash<QString, Function> functions;  // by id
    QHash<QString, QString> ids;          // function name and handler -> id
    std::deque<QStringList> contexts;     // ids of each context's functions, oldest first
    quint64 lastUse = 0;
    bool topLevel = false;  // a page's top-level document has this origin
  };

  QByteArray createContext(Origin* origin, const QJsonObject& request);
  QByteArray call(Origin* origin, const QJsonObject& request);
  QString functionId(Origin* origin, const QString& name, const CefRefPtr<CefV8Handler>& handler);
  static QString functionKey(const QString& name, const CefRefPtr<CefV8Handler>& handler);
  void forgetOldestContext(Origin* origin);
  void forgetLeastUsedOrigins(bool topLevel, int keep);

  CefRefPtr<CefRenderProcessHandler> m_handler;
  QHash<QString, Origin> m_origins;
  quint64 m_uses = 0;
  quint64 m_nextFunction = 1;
};

}  // namespace cef_internal
