#pragma once
#include <QDBusMessage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "tests/support/client_process.h"

namespace testsupport {

// What a screen reader sees of a program's widgets: the accessibility tree that Qt publishes over
// D-Bus. A private message bus serves as the program's session bus and accessibility bus; its address
// is announced on the display's root window (AT_SPI_BUS), where Qt looks for it. Texts that are
// drawn into windows (labels, button captions, message box texts) can be read here, and buttons
// pressed, without reading pixels.
class Accessibility {
 public:
  struct Object {
    QString service;  // the program's connection on the bus
    QString path;
    QString role;  // "push button", "label", "dialog", "alert", "frame", ...
    QString name;  // a button's caption, a label's text, a window's title
    bool enabled = false;
    int depth = 0;  // 0: the program itself, 1: its top-level windows
  };

  ~Accessibility();
  // Starts the bus and announces it on `display` (an X server started with -noreset, so that the
  // announcement outlives the tool that makes it).
  bool start(const QString& display);
  void stop();
  QString error() const { return m_error; }
  // What the program needs in its environment to publish its tree.
  QStringList environment() const;

  // The top-level windows of every program on the bus.
  QList<Object> windows();
  // The objects inside the top-level window named `window`, depth first (a browser's page is
  // large: ask for the window you need).
  QList<Object> objectsIn(const QString& window);
  // Runs the object's first action (a button's "Press").
  bool press(const Object& object);

 private:
  QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& arguments = {});
  bool read(const QString& service, const QString& path, int depth, Object* object);
  QList<QPair<QString, QString>> children(const QString& service, const QString& path);
  void collect(const QString& service, const QString& path, int depth, QList<Object>* into);

  ClientProcess m_bus;
  QString m_address;
  QString m_connectionName;
  QString m_error;
};

}  // namespace testsupport
