#include <QCoreApplication>
#include <QThread>
#include <string>
#include <vector>

#include "cef/cef_app.h"
#include "cef/script_bridge.h"

// Chromium's entry for its sub-processes, exported by Qt WebEngine Core without a public header.
namespace QtWebEngineCore {
int processMain(int argc, const char** argv);
}

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromArgv(args.argc, args.argv);
  if (!commandLine->HasSwitch("type"))
    return -1;

  // Renderers started without the zygote pass through here: the page script bridge starts before
  // Chromium takes over the process.
  if (commandLine->GetSwitchValue("type") == CefString("renderer") && application &&
      application->GetRenderProcessHandler())
    cef_internal::startRendererScriptBridge(application);

  // Chromium rewrites argv for the process title: it gets a copy that lives as long as the process.
  static std::vector<std::string> words;
  static std::vector<const char*> argv;
  for (int i = 0; i < args.argc; ++i)
    words.emplace_back(args.argv[i] ? args.argv[i] : "");
  for (const std::string& word : words)
    argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return QtWebEngineCore::processMain(int(words.size()), argv.data());
}

// Qt scales by itself from the screen's settings; nothing to switch on.
void CefEnableHighDPISupport() {}

// The runtime has no loop of its own: browsers live in the Qt event loop, which the program ends.
void CefQuitMessageLoop() {}

bool CefCurrentlyOn(cef_thread_id_t thread_id) {
  const QCoreApplication* application = QCoreApplication::instance();
  return thread_id == TID_UI && application && QThread::currentThread() == application->thread();
}

void cef_internal::requireUiThread(const char* function) {
  if (!CefCurrentlyOn(TID_UI))
    qFatal("%s: Check failed: CefCurrentlyOn(TID_UI). ", function);
}
