// A small browser built like the client: the same executable serves as the browser and as its
// renderer processes (no zygote, no sandbox), and every process installs the crash dump filter right
// after its application object. The browser opens a page, then sends its renderer to the engine's
// crash address, prints "renderer ended crashed <signal>" (or "otherwise") and quits. With the
// argument "wait" it prints "ready" once the page is loaded and waits instead (for benchmarks that
// crash the browser process from outside).
#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cstdio>
#include <cstring>

#include "app/crash_dump.h"

// The engine's entry for its sub-processes, exported by Qt WebEngine Core without a public header.
namespace QtWebEngineCore {
int processMain(int argc, const char** argv);
}

namespace {

bool IsSubProcess(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i)
    if (!std::strncmp(argv[i], "--type=", 7))
      return true;
  return false;
}

int RunSubProcess(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  InstallCrashDumpFilter();
  return QtWebEngineCore::processMain(argc, const_cast<const char**>(argv));
}

}  // namespace

int main(int argc, char* argv[]) {
  if (IsSubProcess(argc, argv))
    return RunSubProcess(argc, argv);

  qputenv("QTWEBENGINEPROCESS_PATH", QByteArray(argv[0]));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote");
  QApplication application(argc, argv);
  InstallCrashDumpFilter();

  QWebEngineProfile profile;  // off the record: nothing lands on disk
  QWebEnginePage page(&profile);
  bool crashSent = false;
  const bool wait = argc > 1 && !std::strcmp(argv[1], "wait");
  QObject::connect(&page, &QWebEnginePage::loadFinished, [&] {
    if (crashSent)
      return;
    crashSent = true;
    std::printf("renderer %lld loaded\n%s", page.renderProcessPid(), wait ? "ready\n" : "");
    std::fflush(stdout);
    if (!wait)
      page.load(QUrl(QStringLiteral("chrome://crash")));
  });
  QObject::connect(&page, &QWebEnginePage::renderProcessTerminated,
                   [&](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                     std::printf("renderer ended %s %d\n",
                                 status == QWebEnginePage::CrashedTerminationStatus ? "crashed" : "otherwise",
                                 exitCode);
                     std::fflush(stdout);
                     application.quit();
                   });
  if (!wait)
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(2); });
  page.setHtml(QStringLiteral("<p>about to crash</p>"));
  return application.exec();
}
