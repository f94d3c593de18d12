// Cost of one log line: N lines through Logger::shell against the same N lines appended by a bare
// open(O_APPEND) / write / close loop, which is the least any "open, append, close" writer can do.
//
//   log_bench [lines]        (default 20000)
//
// The logger writes into "ZULLog" beside the executable, so the benchmark first copies itself into a
// temporary folder and runs the copy there: the client's own log folder stays untouched.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <string>
#include <vector>

#include "app/logger.h"

namespace {

const char kInPrivateDir[] = "--in-private-dir";
const int kRounds = 5;

// A typical line of the program: a fixed text and some UTF-8.
std::string Message(int i) {
  return "Execute GetId from renderer, 操作系统是：Debian GNU/Linux 12 (bookworm) #" + std::to_string(i);
}

double LoggerNanosPerLine(const std::vector<std::string>& messages) {
  QElapsedTimer timer;
  timer.start();
  for (const std::string& message : messages)
    Logger::instance()->shell(message);
  return double(timer.nsecsElapsed()) / messages.size();
}

double RawNanosPerLine(const std::vector<std::string>& messages, const QString& path) {
  // The raw loop writes lines that are already formatted, stamp included: only the file work is left.
  const std::string stamp =
      "[" + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm::ss zzz").toStdString() + "] ";
  const int lines = int(messages.size());
  std::vector<std::string> text(lines);
  for (int i = 0; i < lines; ++i)
    text[i] = stamp + messages[i] + "\r\n";
  const std::string file = QFile::encodeName(path).toStdString();

  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < lines; ++i) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text[i].data(), text[i].size()) != ssize_t(text[i].size())) {
      std::perror("raw append");
      return 0;
    }
    close(fd);
  }
  return double(timer.nsecsElapsed()) / lines;
}

int RunInPrivateDir(int lines) {
  QTemporaryDir dir;
  const QString copy = dir.filePath("log_bench");
  if (!dir.isValid() || !QFile::copy(QCoreApplication::applicationFilePath(), copy)) {
    std::fprintf(stderr, "cannot copy the benchmark into a temporary folder\n");
    return 1;
  }
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(copy, {QString::number(lines), kInPrivateDir});
  child.waitForFinished(-1);
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int lines = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 20000;
  if (!args.contains(kInPrivateDir))
    return RunInPrivateDir(lines);

  // Both writers get the same messages, made before the clock starts.
  std::vector<std::string> messages(lines);
  for (int i = 0; i < lines; ++i)
    messages[i] = Message(i);
  const QString folder = app.applicationDirPath() + "/ZULLog";
  // Warm up both paths (folder creation, first open of the files) before measuring.
  Logger::instance()->shell("warm-up");
  // The raw loop's file is named like the logger's ("shell_" and "rawio_" are as long): opening it
  // costs the same path walk.
  const QString rawFile = folder + "/rawio_" + Logger::instance()->tag() + ".txt";
  RawNanosPerLine({"warm-up"}, rawFile);

  // Alternate the two writers a few rounds and keep each one's best round, so a neighbour's burst
  // of disk or CPU work on this shared machine does not decide the result.
  double loggerBest = 0, rawBest = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double logger = LoggerNanosPerLine(messages);
    const double raw = RawNanosPerLine(messages, rawFile);
    if (round == 0 || logger < loggerBest)
      loggerBest = logger;
    if (round == 0 || raw < rawBest)
      rawBest = raw;
  }

  QTextStream out(stdout);
  out << "lines per round:   " << lines << " (best of " << kRounds << " rounds)\n";
  out << "Logger::shell:     " << qRound(1e9 / loggerBest) << " lines/s, "
      << QString::number(loggerBest / 1000, 'f', 2) << " us/line\n";
  out << "open/write/close:  " << qRound(1e9 / rawBest) << " lines/s, "
      << QString::number(rawBest / 1000, 'f', 2) << " us/line\n";
  out << "ratio (Logger/raw): " << QString::number(loggerBest / rawBest, 'f', 2)
      << " (goal <= 1.50)\n";
  return 0;
}
