#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace cef_internal {

// The browser process's endpoint renderers announce their extensions to when they start. Each
// connection brings one announcement and gets an empty acknowledgement; connections of other users,
// announcements larger than an answer may be and ones that stall are dropped. Lives on the Qt main
// thread; serves any number of connections at once, so none can hold up another.
class AnnouncementServer : public QObject {
  Q_OBJECT

 public:
  explicit AnnouncementServer(QObject* parent = nullptr);

  // Listens at `name`; false with *why when it cannot.
  bool listen(const QString& name, QString* why);

 signals:
  void announced(const QByteArray& hello);

 private:
  void accept();
  void read(QLocalSocket* socket);

  QLocalServer* m_server;
};

}  // namespace cef_internal
