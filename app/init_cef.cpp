#include "app/init_cef.h"

#include <QCoreApplication>

#include "app/logger.h"
#include "cef/cef_app.h"
#include "ceffile/client_app_renderer.h"
#include "ceffile/simple_app.h"
#include "platform/process_arguments.h"

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/63.0.3239.132 Safari/537.36 ZulClient";

}  // namespace

std::optional<int> InitCef() {
  CefEnableHighDPISupport();

  CefSettings settings;
  settings.no_sandbox = 1;
  settings.multi_threaded_message_loop = 1;
  settings.remote_debugging_port = 8088;
  settings.user_agent = CefString(std::string(kUserAgent));
  const std::string cachePath = (QCoreApplication::applicationDirPath() + "/LocalStorage").toStdString();  // UTF-8
  settings.cache_path = CefString(cachePath);

  CefMainArgs main_args(platform::ProcessArguments());

  // The whole command line as the system has it, not main's argv.
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromString(platform::ProcessCommandLine());

  CefRefPtr<CefApp> app;
  if (!command_line->HasSwitch("type")) {
    Logger::instance()->shell("Application BrowserProcess Start!");
    app = new SimpleApp();
  } else {
    const std::string process_type = command_line->GetSwitchValue("type").ToString();
    if (process_type == "renderer") {
      Logger::instance()->shell("Application RenderProcess Start!");
      app = new ClientAppRenderer();
    }
  }

  const int exit_code = CefExecuteProcess(main_args, app, nullptr);
  if (exit_code >= 0)
    return exit_code;  // a sub-process whose work is done

  // Start-up goes on whether the runtime started or not: the window shows without a browser.
  CefInitialize(main_args, settings, app, nullptr);
  return std::nullopt;
}
