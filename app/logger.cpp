#include "app/logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutexLocker>

#include "platform/named_mutex.h"
#include "platform/narrow_text.h"

namespace {

enum Channel { kDebug = 1, kShell = 2, kError = 4 };

// Creates the logger before main() runs, so its tag is the process's start time.
Logger* const g_logger = Logger::instance();

}  // namespace

Logger* Logger::instance() {
  static Logger* const logger = new Logger();
  return logger;
}

Logger::Logger() : mask(0) {
  m_tag = QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss");
  m_mutexExisted = platform::OpenNamedMutexAlreadyExists("global_DORODA2019");
  m_tag += m_mutexExisted ? "r" : "b";
}

void Logger::shell(std::string message) {
  mask = kShell;
  if (mask & kShell)
    write(message, QString("shell_%1.txt").arg(m_tag));
}

void Logger::debug(std::string message) {
  mask = kShell;
  if (mask & kDebug)
    write(message, QString("debug_%1.txt").arg(m_tag));
}

void Logger::error(std::string message) {
  mask = kShell;
  if (mask & kError)
    write(message, QString("error_%1.txt").arg(m_tag));
}

void Logger::write(std::string message, QString fileName) {
  QMutexLocker locker(&m_writeLock);
  if (mask == 0)
    return;

  const QString folder = QCoreApplication::applicationDirPath() + "/ZULLog";
  if (!QDir().exists(folder))
    QDir().mkdir(folder);
  m_file.setFileName(folder + "/" + fileName);

  const QString stamp =
      "[" + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm::ss zzz") + "]";
  const QString text = platform::FromNarrow(message.c_str());  // up to the first NUL
  const QByteArray line = platform::ToNarrow(QString("%1 %2").arg(stamp, text)) + "\r\n";

  // Unbuffered append: the whole line reaches the file in one write, so processes sharing the
  // file never interleave or lose lines.
  if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
    return;
  m_file.write(line);
  m_file.close();
}
