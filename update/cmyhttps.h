#pragma once
#include <QObject>
#include <QString>

// The update service client. (Stand-in until the real client lands: it asks nothing.)
class CMyHttps : public QObject {
  Q_OBJECT

 public:
  explicit CMyHttps(QString version, QObject* parent = nullptr);

  // Posts the version query to the update service.
  void CheckVersion();

 private:
  QString m_version;
};
