#pragma once
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <string>

// The process-wide plain-text log. Every process of the program writes one file per channel into
// "ZULLog" beside the executable, named after the process's start time and whether it was the first
// process of the run ("b") or a later one ("r").
class Logger {
 public:
  // Created during static initialisation; never destroyed.
  static Logger* instance();

  // Each call appends `message` (cut at its first NUL) as one time-stamped line.
  // Only the shell channel is enabled: debug and error write nothing.
  void shell(std::string message);
  void debug(std::string message);
  void error(std::string message);

  // The start time plus "b" or "r", as used in the file names.
  QString tag() const { return m_tag; }
  // "<application directory>/ZULLog"; empty while no application object has told the directory.
  QString logFolder();
  // The shell channel's file name in that folder.
  QString shellFileName() const { return m_shellFile; }

 private:
  Logger();
  void write(std::string message, QString fileName);
  QString folder();
  void appendStamp(QByteArray* line);

  // Channel bits; every channel call stores the same value, from any thread.
  std::atomic<int> mask;
  QMutex m_writeLock;
  bool m_mutexExisted;
  QString m_tag;
  QString m_debugFile;  // "<channel>_<tag>.txt"
  QString m_shellFile;
  QString m_errorFile;

  // Guarded by m_writeLock.
  QString m_folder;           // "<application directory>/ZULLog" once the application is known
  QString m_fileName;         // the file written last, and its full path
  std::u16string m_path;
  qint64 m_stampSecond = -1;  // the second that m_stampPrefix shows
  QByteArray m_stampPrefix;   // "[yyyy-MM-dd hh:mm::ss " in local time
};
