// Calls one callback of SimpleHandler on the Qt main thread ("ui") or on a thread of its own
// ("worker"), then exits with 0. Driven by tst_simple_handler, which expects the UI-thread check to
// end the process in the second case.
#include <QCoreApplication>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "ceffile/simple_handler.h"
#include "tests/ceffile/fake_browser.h"

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  if (argc != 3)
    return 64;
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
  CefRefPtr<CefFrame> frame = browser->frame.get();
  // Menu parameters and model stay null: a call on the wrong thread ends before it looks at them.
  const std::map<std::string, std::function<void()>> callbacks{
      {"OnTitleChange", [&] { handler->OnTitleChange(browser.get(), "title"); }},
      {"OnBeforePopup",
       [&] {
         CefWindowInfo windowInfo;
         CefRefPtr<CefClient> client;
         CefBrowserSettings settings;
         bool noScriptAccess = false;
         handler->OnBeforePopup(browser.get(), frame, "http://127.0.0.1:9/", "", WOD_NEW_POPUP, true,
                                CefPopupFeatures(), windowInfo, client, settings, &noScriptAccess);
       }},
      {"OnAfterCreated", [&] { handler->OnAfterCreated(browser.get()); }},
      {"DoClose", [&] { handler->DoClose(browser.get()); }},
      {"OnBeforeClose", [&] { handler->OnBeforeClose(browser.get()); }},
      {"OnLoadError", [&] { handler->OnLoadError(browser.get(), frame, ERR_FAILED, "failed", "http://127.0.0.1:9/"); }},
      {"OnBeforeContextMenu", [&] { handler->OnBeforeContextMenu(browser.get(), frame, nullptr, nullptr); }},
      {"OnContextMenuCommand", [&] { handler->OnContextMenuCommand(browser.get(), frame, nullptr, 1, 0); }},
      {"OnPreKeyEvent",
       [&] {
         bool isShortcut = false;
         handler->OnPreKeyEvent(browser.get(), CefKeyEvent(), nullptr, &isShortcut);
       }},
      {"OnKeyEvent", [&] { handler->OnKeyEvent(browser.get(), CefKeyEvent(), nullptr); }},
      {"OnCertificateError", [&] { handler->OnCertificateError(browser.get(), 0, "https://127.0.0.1:9/", nullptr, nullptr); }},
      {"OpenDevTools", [&] { handler->OpenDevTools(browser.get()); }},
  };
  const auto callback = callbacks.find(argv[1]);
  if (callback == callbacks.end())
    return 64;
  if (std::string(argv[2]) == "worker") {
    std::thread worker(callback->second);
    worker.join();
  } else {
    callback->second();
  }
  return 0;
}
