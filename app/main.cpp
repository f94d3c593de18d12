#include <QApplication>
#include <QIcon>

#include "app/init_cef.h"
#include "cef/cef_app.h"
#include "ui/quillmere.h"

int main(int argc, char* argv[]) {
  QApplication* application = new QApplication(argc, argv);

  // CRASH FILTER: the crash dump writer's filter is installed here, right after the application
  // object and before the browser runtime starts.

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
