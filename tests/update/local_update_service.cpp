/*
 * Runs the tools' update_service.py under python3 as a child process and talks to it in lines over
 * its standard input and output. The constructor learns the port from the first output line, "port
 * N". Each command is sent as one compact JSON object per line and is answered by "ok". Output
 * lines starting "request " or "response " are reports; readLine files them whenever it reads, so
 * reports that arrive while a command waits for its answer are kept. requests() and responses()
 * first drain output already waiting. Closing standard input stops the service.
 */
#include "local_update_service.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// sizeof counts the terminating null, hence the -1 in readLine, which skips exactly the prefix.
const char kRequestPrefix[] = "request ";
const char kResponsePrefix[] = "response ";

}  // namespace

LocalUpdateService::LocalUpdateService(const QString& certificate, const QString& filesDir) {
  const QString certs = QStringLiteral(QUILLMERE_TOOLS_DIR "/testca/");
  // Port 0 lets the system choose a free port, which the script then reports.
  QStringList arguments{QStringLiteral(QUILLMERE_TOOLS_DIR "/update_service.py"),
                        "--port", "0", "--control",
                        "--cert", certs + certificate + ".pem",
                        "--key", certs + certificate + ".key"};
  if (!filesDir.isEmpty())
    arguments << "--files" << filesDir;
  // The script's standard error goes to this process's, leaving its standard output for the
  // protocol alone.
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start("python3", arguments);
  QByteArray line;
  // The constructor waits up to 10 s for the first line. "port 43521" gives mid(5) "43521", so
  // m_port is 43521; any other line or a timeout leaves 0, and isRunning() is false.
  if (readLine(&line, 10000) && line.startsWith("port "))
    m_port = line.mid(5).trimmed().toInt();
  if (m_port == 0)
    qWarning("the local update service did not start");
}

LocalUpdateService::~LocalUpdateService() {
  m_process.closeWriteChannel();  // the service stops when its control input ends
  // The service gets 5 s to stop on its own before it is killed.
  if (!m_process.waitForFinished(5000)) {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
}

QString LocalUpdateService::origin() const { return QString("https://127.0.0.1:%1").arg(m_port); }

bool LocalUpdateService::setReply(int status, const QByteArray& body) {
  return sendCommand({{"status", status}, {"body", QString::fromUtf8(body)}});
}

bool LocalUpdateService::setSilent() { return sendCommand({{"silent", true}}); }

bool LocalUpdateService::cutNextDownload(qint64 bytes) {
  // JSON numbers are doubles, so byte counts are exact up to 2^53.
  return sendCommand({{"cut", double(bytes)}});
}

bool LocalUpdateService::changeValidator(const QString& generation) {
  return sendCommand({{"etag", generation}});
}

QList<QJsonObject> LocalUpdateService::responses() {
  // Called only to drain pending output, which files response reports as well.
  requests();
  return m_responses;
}

QList<QJsonObject> LocalUpdateService::requests() {
  QByteArray line;
  // A timeout of 0 reads only lines that are already available and stops at the first read that
  // would have to wait.
  while (readLine(&line, 0)) {
  }
  return m_requests;
}

int LocalUpdateService::countRequests(const QString& method) {
  int count = 0;
  for (const QJsonObject& request : requests())
    count += request.value("method").toString() == method;
  return count;
}

bool LocalUpdateService::sendCommand(const QJsonObject& command) {
  m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
  QByteArray line;
  // Lines before "ok" are passed over, except that readLine files any reports among them. Each
  // line restarts the 10 s wait.
  while (readLine(&line, 10000)) {
    if (line.trimmed() == "ok")
      return true;
  }
  return false;
}

// Reads one line of the service's output, filing request reports; false if none came in time.
bool LocalUpdateService::readLine(QByteArray* line, int timeoutMs) {
  // A line that is not yet complete stays buffered; on a timeout it is left for the next call.
  while (!m_process.canReadLine()) {
    if (!m_process.waitForReadyRead(timeoutMs))
      return false;
  }
  *line = m_process.readLine();
  if (line->startsWith(kRequestPrefix))
    m_requests << QJsonDocument::fromJson(line->mid(int(sizeof(kRequestPrefix)) - 1)).object();
  else if (line->startsWith(kResponsePrefix))
    m_responses << QJsonDocument::fromJson(line->mid(int(sizeof(kResponsePrefix)) - 1)).object();
  return true;
}
