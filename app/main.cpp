#include <QApplication>
#include <QIcon>

#include "app/crash_dump.h"
#include "app/init_cef.h"
#include "cef/cef_app.h"
#include "ui/quillmere.h"

int main(int argc, char* argv[]) {
  QApplication* application = new QApplication(argc, argv);
  InstallCrashDumpFilter();
  InitCef();

  Quillmere* window = new Quillmere();
  window->setWindowIcon(QIcon(":Quillmere/Resources/favicon64.ico"));
  window->setWindowTitle(QString::fromUtf16(u"Lumavell1对1"));
  window->setWindowFlags(window->windowFlags() & ~Qt::WindowMaximizeButtonHint);
  window->show();

  application->exec();

  CefShutdown();
  delete window;
  delete application;
  return 0;
}
