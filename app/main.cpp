#include <QApplication>
#include <QIcon>

#include "app/crash_dump.h"
#include "app/init_cef.h"
#include "app/log_retention.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "cef/cef_app.h"
#include "ui/quillmere.h"

namespace {

// The browser process gets the widget application. Browser sub-processes (started with a `type`
// switch) never show a widget: a core application spares each of them the window-system
// connection and the OpenGL libraries that a widget application loads on Linux (about 60 MiB and
// 70 ms of CPU per renderer).
QCoreApplication* CreateApplication(int& argc, char* argv[]) {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(argc, argv);
  if (command_line->HasSwitch("type"))
    return new QCoreApplication(argc, argv);
  return new QApplication(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication* application = CreateApplication(argc, argv);
  InstallCrashDumpFilter();
  // A second start from the folder of a running client hands over to it.
  if (qobject_cast<QApplication*>(application) && HandOverToRunningClient())
    return 0;
  // A browser sub-process has done its work. Its application object is not deleted: a renderer's
  // script bridge thread may still be running on it until the process ends.
  if (const std::optional<int> subProcessExitCode = InitCef())
    return *subProcessExitCode;

  Quillmere* window = new Quillmere();
  window->setWindowIcon(QIcon(":Quillmere/Resources/favicon64.ico"));
  window->setWindowTitle(QString::fromUtf16(u"Lumavell1对1"));
  window->setWindowFlags(window->windowFlags() & ~Qt::WindowMaximizeButtonHint);
  QuitOnTerminationRequests();
  window->show();
  RaiseOnLaterStarts(window);
  RemoveOldLogsInBackground();

  application->exec();

  CefShutdown();
  delete window;
  delete application;
  return 0;
}
