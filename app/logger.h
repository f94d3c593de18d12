#pragma once
#include <QFile>
#include <QMutex>
#include <QString>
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

 private:
  Logger();
  void write(std::string message, QString fileName);

  int mask;
  QMutex m_writeLock;
  bool m_mutexExisted;
  QString m_tag;
  QFile m_file;
};
