#pragma once
#include <string>
#include <utility>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_browser_process_handler.h"
#include "cef/cef_command_line.h"
#include "cef/cef_render_process_handler.h"
#include "cef/cef_string.h"
#include "cef/cef_types.h"

class CefSchemeRegistrar;
class CefResourceBundleHandler : public virtual CefBaseRefCounted {};

// The application object a process hands to the runtime at start-up. Every method has a default that
// does nothing or returns no handler.
class CefApp : public virtual CefBaseRefCounted {
 public:
  // Lets the application change the process's command line before the runtime reads it.
  // `process_type` is empty in the browser process.
  virtual void OnBeforeCommandLineProcessing(const CefString& process_type,
                                             CefRefPtr<CefCommandLine> command_line) {}
  virtual void OnRegisterCustomSchemes(CefSchemeRegistrar* registrar) {}
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// The process's own arguments. Built from words, it keeps its own copy of them.
struct CefMainArgs {
  CefMainArgs() = default;
  CefMainArgs(int argc_, char** argv_) : argc(argc_), argv(argv_) {}
  explicit CefMainArgs(std::vector<std::string> words) : m_words(std::move(words)) {
    for (std::string& word : m_words)
      m_pointers.push_back(&word[0]);
    m_pointers.push_back(nullptr);
    argc = int(m_words.size());
    argv = m_pointers.data();
  }
  CefMainArgs(const CefMainArgs&) = delete;
  CefMainArgs& operator=(const CefMainArgs&) = delete;

  int argc = 0;
  char** argv = nullptr;

 private:
  std::vector<std::string> m_words;
  std::vector<char*> m_pointers;
};

// Runtime settings fixed at start-up. Zero and empty mean the runtime's default.
struct CefSettings {
  int no_sandbox = 0;
  int multi_threaded_message_loop = 0;
  int remote_debugging_port = 0;
  CefString user_agent;
  CefString cache_path;
  CefString locale;
};

// In a sub-process (a "type" switch on the command line) runs the process's whole life and returns
// its exit code (0 or more). In the browser process returns -1 at once.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void* windows_sandbox_info);

// Starts the browser engine in the browser process. Call after the QApplication exists and before any
// browser is created.
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application,
                   void* windows_sandbox_info);

// Closes every browser and releases the runtime. Call after the event loop has ended.
void CefShutdown();

// Ends the runtime's message loop. The Qt event loop is the program's own and keeps running.
void CefQuitMessageLoop();

void CefEnableHighDPISupport();

// Every runtime callback of the browser process runs on the Qt main thread, which is TID_UI: Qt
// WebEngine reports everything there. True when called on the given runtime thread.
bool CefCurrentlyOn(cef_thread_id_t thread_id);

namespace cef_internal {
// Ends the process with "<function>: Check failed: CefCurrentlyOn(TID_UI). " unless the caller
// runs on TID_UI.
void requireUiThread(const char* function);
}  // namespace cef_internal

// First statement of a callback the runtime makes on its UI thread. A call from any other thread is
// a fault that would race with the callback's state, so the check ends the process, in every build.
#define CEF_REQUIRE_UI_THREAD() cef_internal::requireUiThread(__func__)
