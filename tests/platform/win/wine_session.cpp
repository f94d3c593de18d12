/*
 * Runs Windows programs under Wine against one private Wine prefix in the WINE_DIR folder and a
 * private Xvfb screen. environment() gives every Wine process that prefix and the current display,
 * so prepare() and then useDisplay() come before any start() or run(). Programs are passed as
 * arguments to WINE_PROGRAM with their output sent to files. parse() reads the "key=value" lines
 * back from those files, either after the run has ended (run) or while it is still going
 * (waitForKey). Changing the screen size, or destroying the session, ends Wine's processes through
 * wineserver before the X server is stopped.
 */
#include "wine_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

WineSession::WineSession() : m_folder(QStringLiteral(WINE_DIR)), m_prefix(m_folder + "/prefix") {}

WineSession::~WineSession() {
  // Wine goes first: stopDisplay() clears m_display, and stopWine() does nothing once the display
  // is empty.
  stopWine();
  stopDisplay();
}

QProcessEnvironment WineSession::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("WINEPREFIX", m_prefix);
  // WINEDEBUG=-all turns off every debug channel, so the output files hold only what the programs
  // print.
  env.insert("WINEARCH", "win32");
  env.insert("WINEDEBUG", "-all");
  // No .NET or HTML engine prompts while the prefix is made; no crash dialog from Wine's debugger.
  env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe=d");
  // Empty until useDisplay() succeeds.
  env.insert("DISPLAY", m_display);
  // Wine takes its Unix text encoding from the locale: UTF-8, so window captions and the X tools
  // agree whatever locale the tests run in.
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

bool WineSession::prepare() {
  // A system.reg in the prefix marks a prefix already built, so later sessions skip the slow
  // wineboot.
  if (QFileInfo::exists(m_prefix + "/system.reg"))
    return true;
  QDir().mkpath(m_prefix);
  QProcess boot;
  boot.setProcessEnvironment(environment());
  boot.setStandardOutputFile(m_folder + "/wineboot.log");
  // Both channels go to one log; stderr appends so it does not truncate what stdout has already
  // written there.
  boot.setStandardErrorFile(m_folder + "/wineboot.log", QIODevice::Append);
  boot.start(QStringLiteral(WINE_PROGRAM), {"wineboot", "--init"});
  // Up to 3 minutes, since the first boot of a prefix is slow. A timeout and a non-zero exit are
  // both reported as failure.
  if (!boot.waitForFinished(180000) || boot.exitCode() != 0) {
    m_error = "wineboot failed; see " + m_folder + "/wineboot.log";
    return false;
  }
  // The registry files are written when the server ends.
  QProcess server;
  server.setProcessEnvironment(environment());
  server.start(QStringLiteral(WINESERVER_PROGRAM), {"-w"});
  // "-w" waits until the server has exited, so the check below sees the files written at its end.
  server.waitForFinished(60000);
  if (!QFileInfo::exists(m_prefix + "/system.reg")) {
    m_error = "wineboot made no registry in " + m_prefix;
    return false;
  }
  return true;
}

bool WineSession::useDisplay(const QSize& size) {
  // The same screen is kept only when Xvfb is still held and the size is unchanged; any other size
  // restarts Wine and X.
  if (m_xvfb && size == m_size)
    return true;
  stopWine();
  stopDisplay();
  m_xvfb = std::make_unique<QProcess>();
  // -displayfd 1: Xvfb picks a free display number itself and prints it once it is ready.
  m_xvfb->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                         QString("%1x%2x24").arg(size.width()).arg(size.height())});
  QElapsedTimer timer;
  timer.start();
  QByteArray number;
  // Reads until Xvfb has printed a full line, 20 s have passed, or Xvfb has exited. Each wait
  // takes at most 200 ms, so an exit is noticed quickly.
  while (!number.contains('\n') && timer.elapsed() < 20000 && m_xvfb->state() != QProcess::NotRunning) {
    m_xvfb->waitForReadyRead(200);
    number += m_xvfb->readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    m_error = "Xvfb did not start";
    stopDisplay();
    return false;
  }
  // Xvfb prints only the number, e.g. "99\n", which becomes ":99".
  m_display = ":" + QString::fromLatin1(number.trimmed());
  m_size = size;
  return true;
}

void WineSession::stopWine() {
  // With no display, this session started no Wine programs for wineserver to end.
  if (m_display.isEmpty())
    return;
  QProcess server;
  server.setProcessEnvironment(environment());
  // "-k" kills every process of this prefix's server; "-w" then waits for the server itself to go.
  server.start(QStringLiteral(WINESERVER_PROGRAM), {"-k"});
  server.waitForFinished(30000);
  server.start(QStringLiteral(WINESERVER_PROGRAM), {"-w"});
  server.waitForFinished(30000);
}

void WineSession::stopDisplay() {
  if (!m_xvfb)
    return;
  m_xvfb->terminate();
  if (!m_xvfb->waitForFinished(5000)) {
    m_xvfb->kill();
    m_xvfb->waitForFinished(5000);
  }
  m_xvfb.reset();
  m_display.clear();
}

std::unique_ptr<QProcess> WineSession::start(const QString& program, const QStringList& arguments,
                                             const QString& outputFile, const QString& workingDirectory) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(environment());
  process->setStandardOutputFile(outputFile);
  process->setStandardErrorFile(outputFile + ".err");
  // Stdin is the null device, so a program that reads input gets end-of-file instead of waiting.
  process->setStandardInputFile(QProcess::nullDevice());
  if (!workingDirectory.isEmpty())
    process->setWorkingDirectory(workingDirectory);
  // The Windows program is wine's first argument, and its own arguments follow.
  process->start(QStringLiteral(WINE_PROGRAM), QStringList{program} + arguments);
  process->waitForStarted();
  return process;
}

WineSession::Result WineSession::run(const QString& program, const QStringList& arguments,
                                     const QString& workingDirectory, int timeoutMs) {
  // Each run gets a file of its own in m_folder (run-1.txt, run-2.txt, ...), so earlier output is
  // neither mixed in nor overwritten.
  const QString output = QDir(m_folder).absoluteFilePath(QString("run-%1.txt").arg(++m_runs));
  std::unique_ptr<QProcess> process = start(program, arguments, output, workingDirectory);
  Result result;
  result.finished = process->waitForFinished(timeoutMs);
  if (!result.finished) {
    // After a timeout the process is killed, with up to 5 s for it to end before the file is read.
    process->kill();
    process->waitForFinished(5000);
  }
  // Only the values are taken from the file; exitCode and finished come from the process itself.
  const Result printed = parse(output);
  result.values = printed.values;
  // A crash or a kill gives -1 instead of whatever exit code QProcess reports.
  result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
  return result;
}

WineSession::Result WineSession::parse(const QString& outputFile) {
  Result result;
  QFile file(outputFile);
  // A missing file gives an empty result, with exitCode -1 and finished false.
  if (!file.open(QIODevice::ReadOnly))
    return result;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    // Windows programs end lines with "\r\n"; dropping '\r' keeps it out of the values.
    const QString line = QString::fromUtf8(raw).remove('\r');
    const int equals = line.indexOf('=');
    // A key must be non-empty: "=x" is skipped. "a=b=c" gives key "a" with value "b=c", and a
    // repeated key appends its values in order.
    if (equals > 0)
      result.values[line.left(equals)].append(line.mid(equals + 1));
  }
  return result;
}

bool WineSession::waitForKey(QProcess& process, const QString& outputFile, const QString& key,
                             int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    if (parse(outputFile).values.contains(key))
      return true;
    if (process.state() == QProcess::NotRunning)
      return parse(outputFile).values.contains(key);
    // Serves as a 50 ms pause that returns early if the process ends.
    process.waitForFinished(50);
  }
  return false;
}

QString WineSession::windowsPath(const QString& path) {
  // On Linux toNativeSeparators leaves '/', so the replace does the work: "/tmp/a b" becomes
  // "Z:\tmp\a b".
  return "Z:" + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).replace('/', '\\');
}
