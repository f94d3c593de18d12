// Time from a fatal signal to the end of the process, and the size of the dump it leaves.
//
//   bench_crash_dump [--runs N] [--settle-ms M] [--signal S] [program [argument...]]
//
// Starts the program (by default the crashing test program, waiting for a signal) in an empty
// directory, waits until it prints "ready" or M milliseconds have passed and until it catches the
// signal (its crash handler is installed), sends it signal S
// (SIGSEGV) and times until the process has ended. Prints every run, then median and worst.
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

namespace {

struct Run {
  double milliseconds = 0;
  qint64 dumpBytes = -1;
  bool killed = false;
  bool endedBeforeSignal = false;  // crashed by itself: no time to measure
};

// Whether process `pid` has a handler for `signal` (its SigCgt mask in /proc).
bool CatchesSignal(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (pid <= 0 || !status.open(QIODevice::ReadOnly))
    return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("SigCgt:"))
      return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

Run RunOnce(const QString& program, const QStringList& arguments, int settleMs, int signal) {
  Run run;
  QTemporaryDir directory;
  QProcess process;
  process.setWorkingDirectory(directory.path());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  if (!process.waitForStarted(10000))
    return run;
  QElapsedTimer settle;
  settle.start();
  QByteArray output;
  while (!output.contains("ready") && settle.elapsed() < settleMs && process.state() == QProcess::Running) {
    process.waitForReadyRead(std::max<qint64>(1, settleMs - settle.elapsed()));
    output += process.readAllStandardOutput();
  }
  // A program is timed only once it catches the signal: one still starting up (a client waiting
  // for its display, say) would die of the signal's default action and leave nothing to measure.
  QElapsedTimer handlerWait;
  handlerWait.start();
  const bool catchable = signal != SIGKILL && signal != SIGSTOP;
  while (catchable && !CatchesSignal(process.processId(), signal) && handlerWait.elapsed() < 30000 &&
         process.state() == QProcess::Running)
    process.waitForFinished(20);
  QElapsedTimer timer;
  timer.start();
  // A process that already ended has id 0, and kill(0) would hit this benchmark's own group.
  const qint64 processId = process.processId();
  if (processId > 0)
    ::kill(static_cast<pid_t>(processId), signal);
  else
    run.endedBeforeSignal = true;
  process.waitForFinished(60000);
  run.milliseconds = timer.nsecsElapsed() / 1e6;
  run.killed = process.exitStatus() == QProcess::CrashExit && process.exitCode() == signal;
  const QFileInfoList dumps = QDir(directory.path()).entryInfoList({QStringLiteral("*.dmp")}, QDir::Files);
  if (!dumps.isEmpty())
    run.dumpBytes = dumps.first().size();
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QStringList arguments = application.arguments().mid(1);
  int runs = 20;
  int settleMs = 5000;
  int signal = SIGSEGV;
  while (arguments.size() >= 2 && arguments.first().startsWith(QLatin1String("--"))) {
    const QString option = arguments.takeFirst();
    const int value = arguments.takeFirst().toInt();
    if (option == QLatin1String("--runs"))
      runs = value;
    else if (option == QLatin1String("--settle-ms"))
      settleMs = value;
    else if (option == QLatin1String("--signal"))
      signal = value;
  }
  QString program = application.applicationDirPath() + QStringLiteral("/crashing_program");
  if (arguments.isEmpty())
    arguments << QStringLiteral("wait");
  else
    program = arguments.takeFirst();

  QTextStream out(stdout);
  out << "program: " << program << ' ' << arguments.join(' ') << ", signal " << signal << '\n';
  std::vector<double> times;
  std::vector<double> sizes;
  int notKilled = 0;
  int withoutDump = 0;
  for (int i = 0; i < runs; ++i) {
    const Run run = RunOnce(program, arguments, settleMs, signal);
    if (run.endedBeforeSignal)
      out << QStringLiteral("run %1: ended by itself, dump %2 bytes\n").arg(i + 1).arg(run.dumpBytes);
    else
      out << QStringLiteral("run %1: %2 ms from signal to exit, dump %3 bytes%4\n")
                 .arg(i + 1)
                 .arg(run.milliseconds, 0, 'f', 1)
                 .arg(run.dumpBytes)
                 .arg(run.killed ? "" : " (did not die of the signal)");
    out.flush();
    if (!run.endedBeforeSignal)
      times.push_back(run.milliseconds);
    if (run.dumpBytes >= 0)
      sizes.push_back(static_cast<double>(run.dumpBytes));
    else
      ++withoutDump;
    if (!run.killed)
      ++notKilled;
  }
  out << QStringLiteral("signal to exit: median %1 ms, worst %2 ms (goal under 100 ms)\n")
             .arg(Median(times), 0, 'f', 1)
             .arg(times.empty() ? 0 : *std::max_element(times.begin(), times.end()), 0, 'f', 1);
  out << QStringLiteral("dump size: median %1 KiB, largest %2 KiB (goal under 2048 KiB)\n")
             .arg(Median(sizes) / 1024, 0, 'f', 1)
             .arg(sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end()) / 1024, 0, 'f', 1);
  out << QStringLiteral("runs without a dump: %1, runs not ended by the signal: %2\n").arg(withoutDump).arg(notKilled);
  return withoutDump == 0 && notKilled == 0 ? 0 : 1;
}
