// The smallest Qt WebEngine window: one view showing the address given as the first argument. It is the
// baseline the client's start-up time and memory are compared with, and a stand-in browser for testing
// the test helpers. Every other argument goes to Chromium (e.g. --remote-debugging-port=8088).
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWebEngineView view;
  view.load(QUrl::fromUserInput(application.arguments().value(1)));
  view.resize(1280, 1024);
  view.show();
  return application.exec();
}
