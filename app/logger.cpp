#include "app/logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>
#include <utility>

#include "platform/append_file.h"
#include "platform/named_mutex.h"
#include "platform/narrow_text.h"

namespace {

enum Channel { kDebug = 1, kShell = 2, kError = 4 };

// Length of "[yyyy-MM-dd hh:mm::ss zzz] ".
constexpr int kStampLength = 27;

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
  // The tag never changes, so neither do the file names.
  m_debugFile = QString("debug_%1.txt").arg(m_tag);
  m_shellFile = QString("shell_%1.txt").arg(m_tag);
  m_errorFile = QString("error_%1.txt").arg(m_tag);
}

void Logger::shell(std::string message) {
  mask = kShell;
  if (mask & kShell)
    write(std::move(message), m_shellFile);
}

void Logger::debug(std::string message) {
  mask = kShell;
  if (mask & kDebug)
    write(std::move(message), m_debugFile);
}

void Logger::error(std::string message) {
  mask = kShell;
  if (mask & kError)
    write(std::move(message), m_errorFile);
}

void Logger::write(std::string message, QString fileName) {
  QMutexLocker locker(&m_writeLock);  // released on every return below
  if (mask == 0)
    return;
  const QString dir = folder();
  if (dir.isEmpty())
    return;
  if (fileName != m_fileName) {
    m_fileName = fileName;
    m_path = (dir + "/" + fileName).toStdU16String();
  }

  const QByteArray text = platform::ToNarrow(platform::FromNarrow(message.c_str()));  // to the first NUL
  QByteArray line;
  line.reserve(kStampLength + text.size() + 2);
  appendStamp(&line);
  line += text;
  line += "\r\n";

  // The folder is made only when the file cannot be opened: one look-up less per line, and a folder
  // removed while the program runs still comes back with the next line. The second attempt follows
  // whether or not this mkdir succeeded: another process or thread may have just made the folder.
  // If that fails too the line is dropped; the next call tries again.
  const std::string_view bytes(line.constData(), size_t(line.size()));
  if (!platform::AppendToFile(m_path, bytes)) {
    platform::MakePrivateFolder(dir.toStdU16String());  // the lines may hold passwords
    platform::AppendToFile(m_path, bytes);
  }
}

QString Logger::logFolder() {
  QMutexLocker locker(&m_writeLock);
  return folder();
}

// "<application directory>/ZULLog", or empty while no application object has told the directory:
// such a line is dropped rather than written into whatever folder an empty path would mean.
// The directory never changes, and is remembered for lines written after the application object
// has gone.
QString Logger::folder() {
  if (m_folder.isEmpty() && QCoreApplication::instance())
    m_folder = QCoreApplication::applicationDirPath() + "/ZULLog";
  return m_folder;
}

// Appends "[yyyy-MM-dd hh:mm::ss zzz] " in local time. The local date and time are worked out once
// per second; only the milliseconds change in between.
void Logger::appendStamp(QByteArray* line) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 second = now / 1000;
  if (second != m_stampSecond) {
    m_stampSecond = second;
    m_stampPrefix =
        "[" + platform::ToNarrow(QDateTime::fromSecsSinceEpoch(second).toString("yyyy-MM-dd hh:mm::ss "));
  }
  const int millis = int(now % 1000);
  const char tail[] = {char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10),
                       ']', ' '};
  line->append(m_stampPrefix).append(tail, int(sizeof tail));
}
