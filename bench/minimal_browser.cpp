// The least a Qt WebEngine window can do: one view showing the address given as the first argument,
// with OpenGL contexts shared as Qt WebEngine asks applications to set them up. It is the baseline
// the client's start-up time and memory are compared with, and a stand-in browser for testing the
// test helpers. Every other argument goes to Chromium (e.g. --no-sandbox --remote-debugging-port=8088).
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char* argv[]) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QWebEngineView view;
  view.load(QUrl::fromUserInput(application.arguments().value(1)));
  view.resize(1280, 1024);
  view.show();
  return application.exec();
}
