#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

// The local update service of tools/ (update_service.py), run as a child process on a free port of
// 127.0.0.1 for one test. The test chooses the version reply; downloads take their behaviour from the
// URL's query (see the script).
class LocalUpdateService {
 public:
  // `certificate` names a pair in tools/testca: "server" (trusted by the client) or "untrusted".
  // `filesDir`, if given, is served under /files/.
  explicit LocalUpdateService(const QString& certificate = "server", const QString& filesDir = {});
  ~LocalUpdateService();

  bool isRunning() const { return m_port != 0; }
  QString origin() const;

  // Each command returns whether the service took it within 10 s.
  // Every later version request gets this answer.
  [[nodiscard]] bool setReply(int status, const QByteArray& body);
  // Every later version request is accepted and never answered.
  [[nodiscard]] bool setSilent();
  // The next download is cut after `bytes` bytes of body.
  [[nodiscard]] bool cutNextDownload(qint64 bytes);
  // Every download from now on carries a new validator (ETag): as if the file had been replaced.
  [[nodiscard]] bool changeValidator(const QString& generation);

  // The requests received so far, as the service reports them (method, path, contentType, body,
  // range, ifRange).
  QList<QJsonObject> requests();
  int countRequests(const QString& method);
  // The downloads answered so far (path, status, start, sent); each is reported once it has ended.
  QList<QJsonObject> responses();

 private:
  bool sendCommand(const QJsonObject& command);
  bool readLine(QByteArray* line, int timeoutMs);

  QProcess m_process;
  int m_port = 0;
  QList<QJsonObject> m_requests;
  QList<QJsonObject> m_responses;
};
