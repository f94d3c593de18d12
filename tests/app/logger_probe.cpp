// A small program around the process-wide Logger, driven by the logger tests. The tests copy it into
// a folder of their own, so that its application directory (and so its ZULLog) is private, and run
// it with a private XDG_RUNTIME_DIR, so that its first-process lock meets only other probes.
//
//   logger_probe --tag      prints the log tag and ends
//   logger_probe --around-application
//                           logs "before", "during" and "after" around the life of its application
//                           object, then ends
//   logger_probe            reads commands from stdin, one per line, and answers each with one line:
//     ready                             "ok", without touching the logger
//     tag                               the log tag
//     log <channel> <hex bytes>         logs the bytes through shell, debug or error; "ok"
//     writers <processes> <threads> <lines>
//                                       this process and processes-1 forked copies each run `threads`
//                                       threads that log `lines` lines "p<i> t<k> l<j> <x...>"; "ok"
//     spawn <program> [args...]         starts a program detached; its pid
//     exec                              replaces this process by "logger_probe --tag"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/logger.h"

namespace {

void Log(const QString& channel, const std::string& bytes) {
  if (channel == "shell")
    Logger::instance()->shell(bytes);
  else if (channel == "debug")
    Logger::instance()->debug(bytes);
  else if (channel == "error")
    Logger::instance()->error(bytes);
}

// Line j of thread k in process i; its filler length varies from line to line (up to ~6 KB) so that
// short and long writes meet in the file.
std::string WriterLine(int process, int thread, int line) {
  const int filler = 1 + (line * 997 + thread * 131 + process * 17) % 6000;
  return "p" + std::to_string(process) + " t" + std::to_string(thread) + " l" + std::to_string(line) +
         " " + std::string(filler, 'x');
}

void RunWriters(int process, int threads, int lines) {
  std::vector<std::thread> workers;
  for (int k = 0; k < threads; ++k) {
    workers.emplace_back([=] {
      for (int j = 0; j < lines; ++j)
        Logger::instance()->shell(WriterLine(process, k, j));
    });
  }
  for (std::thread& worker : workers)
    worker.join();
}

void Writers(int processes, int threads, int lines) {
  std::vector<pid_t> children;
  for (int i = 1; i < processes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a probe that the test had to kill
      RunWriters(i, threads, lines);
      _exit(0);
    }
    children.push_back(pid);
  }
  RunWriters(0, threads, lines);
  for (pid_t pid : children)
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::string(argv[1]) == "--around-application") {
    Logger::instance()->shell("before");
    {
      QCoreApplication app(argc, argv);
      Logger::instance()->shell("during");
    }
    Logger::instance()->shell("after");
    return 0;
  }

  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  if (app.arguments().contains("--tag")) {
    out << Logger::instance()->tag() << "\n";
    return 0;
  }

  std::string input;
  while (std::getline(std::cin, input)) {
    const QStringList words = QString::fromStdString(input).split(' ');
    const QString command = words.value(0);
    if (command == "ready") {
      out << "ok";
    } else if (command == "tag") {
      out << Logger::instance()->tag();
    } else if (command == "log") {
      Log(words.value(1), QByteArray::fromHex(words.value(2).toLatin1()).toStdString());
      out << "ok";
    } else if (command == "writers") {
      Writers(words.value(1).toInt(), words.value(2).toInt(), words.value(3).toInt());
      out << "ok";
    } else if (command == "spawn") {
      qint64 pid = 0;
      QProcess::startDetached(words.value(1), words.mid(2), QString(), &pid);
      out << pid;
    } else if (command == "exec") {
      out.flush();
      const QByteArray self = QFile::encodeName(app.applicationFilePath());
      execl(self.constData(), self.constData(), "--tag", static_cast<char*>(nullptr));
      out << "exec failed";
    } else {
      out << "unknown command";
    }
    out << "\n";
    out.flush();
  }
  return 0;
}
