#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "cef/browser_impl.h"
#include "cef/qt_string.h"
#include "cef/runtime_context.h"
#include "cef/script_bridge.h"

namespace {

using cef_internal::toQString;

// Qt WebEngine shares OpenGL contexts with the widgets; the attribute must be set before the
// application object exists, so it is set during static initialisation.
const bool kContextsShared = (QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts), true);

// The profile's name: its storage lives under the settings' cache path, not under this name.
const char kProfileName[] = "Browser";

QWebEngineProfile* g_profile = nullptr;
CefRefPtr<CefCommandLine> g_commandLine;

}  // namespace

namespace cef_internal {

QWebEngineProfile* profile() { return g_profile; }

CefRefPtr<CefCommandLine> browserCommandLine() { return g_commandLine; }

bool mediaStreamEnabled() {
  if (!g_commandLine || !g_commandLine->HasSwitch("enable-media-stream"))
    return false;
  const QString value = toQString(g_commandLine->GetSwitchValue("enable-media-stream"));
  return value != "0" && value.compare("false", Qt::CaseInsensitive) != 0;
}

QByteArray chromiumFlags(CefRefPtr<CefCommandLine> commandLine) {
  std::vector<CefString> argv = commandLine->GetArgv();
  QStringList flags;
  for (size_t i = 1; i < argv.size(); ++i) {
    const QString word = toQString(argv[i]);
    if (word == "--")
      break;  // plain arguments follow
    const int equals = word.indexOf('=');
    if (equals > 0 && (word.contains(' ') || word.contains('\t')))
      flags << word.left(equals + 1) + '"' + word.mid(equals + 1) + '"';
    else
      flags << word;
  }
  return flags.join(' ').toUtf8();
}

}  // namespace cef_internal

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void*) {
  if (g_profile || !QCoreApplication::instance())
    return false;
  Q_UNUSED(kContextsShared);

  // One command line for Chromium: the process's own, the application's changes, then what the
  // settings imply. Renderers must run our main (no zygote), which Chromium allows only unsandboxed.
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromArgv(args.argc, args.argv);
  if (application)
    application->OnBeforeCommandLineProcessing(CefString(), commandLine);
  if (settings.remote_debugging_port > 0)
    commandLine->AppendSwitchWithValue("remote-debugging-port",
                                       std::to_string(settings.remote_debugging_port));
  if (settings.no_sandbox) {
    commandLine->AppendSwitch("no-sandbox");
    commandLine->AppendSwitch("no-zygote");
  }
  if (!settings.locale.empty() && !commandLine->HasSwitch("lang"))
    commandLine->AppendSwitchWithValue("lang", settings.locale);
  g_commandLine = commandLine;

  // Chromium reads these once, when the first WebEngine object is made. With the flags variable set
  // it ignores the process's own switches, so the variable carries all of them; flags already in
  // the environment stay in front.
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
  const QByteArray ours = cef_internal::chromiumFlags(commandLine);
  if (!ours.isEmpty())
    flags += (flags.isEmpty() ? "" : " ") + ours;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  qputenv("QTWEBENGINEPROCESS_PATH", QCoreApplication::applicationFilePath().toUtf8());

  g_profile = new QWebEngineProfile(kProfileName, QCoreApplication::instance());
  if (!settings.cache_path.empty()) {
    g_profile->setCachePath(toQString(settings.cache_path));
    g_profile->setPersistentStoragePath(toQString(settings.cache_path));
  }
  if (!settings.user_agent.empty())
    g_profile->setHttpUserAgent(toQString(settings.user_agent));
  // --lang sets the page's language but sends no header; the profile sends it.
  const QString language = toQString(commandLine->GetSwitchValue("lang"));
  if (!language.isEmpty())
    g_profile->setHttpAcceptLanguage(language);
  // The engine turns away every screen capture request before asking anyone unless this is on; with
  // it on, the request reaches the pages' permission handler like a camera's.
  g_profile->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, cef_internal::mediaStreamEnabled());
  cef_internal::installScriptBridge(g_profile);

  if (application) {
    if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler())
      QTimer::singleShot(0, QCoreApplication::instance(), [handler] { handler->OnContextInitialized(); });
  }
  return true;
}

void CefShutdown() {
  if (!g_profile)
    return;
  // Pages must be gone before their profile.
  cef_internal::destroyAllBrowsers();
  delete g_profile;
  g_profile = nullptr;
  g_commandLine = nullptr;
}
