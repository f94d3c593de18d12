// Crashes a real program in every way a process of the client can die and opens each dump in a
// standard debugger.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/crash_dump.h"

namespace {

const QString kCrashingProgram = QStringLiteral(CRASHING_PROGRAM);
const QString kRendererCrashProgram = QStringLiteral(RENDERER_CRASH_PROGRAM);
const QRegularExpression kDumpName(QStringLiteral("^v1\\.0-(\\d{8}-\\d{6})-(\\d+)-(\\d+)\\.dmp$"));

struct CrashRun {
  int signal = 0;           // 0 when the program did not die of a signal
  int exitCode = -1;        // when it ended normally
  long processId = 0;
  QStringList threadIds;    // as the program announced them
  QStringList dumps;        // dump files left in the directory
  QDateTime started;
  QDateTime ended;
  QString output;
};

// Runs `program` with `arguments` in `directory` until it ends; with `killWhenReady` it sends
// SIGSEGV after the program's first line of output.
CrashRun RunCrash(const QString& directory, const QString& program, const QStringList& arguments,
                  bool killWhenReady = false) {
  CrashRun run;
  QProcess process;
  process.setWorkingDirectory(directory);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  run.started = QDateTime::currentDateTime();
  process.start(program, arguments);
  if (!process.waitForStarted(10000))
    return run;
  run.processId = static_cast<long>(process.processId());
  if (killWhenReady) {
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    run.output += QString::fromUtf8(process.readAll());
    // A process that already ended has id 0, and kill(0) would hit the test's own group.
    if (process.processId() > 0)
      ::kill(static_cast<pid_t>(process.processId()), SIGSEGV);
  }
  process.waitForFinished(60000);
  run.ended = QDateTime::currentDateTime();
  run.output += QString::fromUtf8(process.readAllStandardOutput());
  run.output += QString::fromUtf8(process.readAllStandardError());
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::CrashExit) {
    run.signal = process.exitCode();
  } else {
    run.exitCode = process.exitCode();
  }
  const QRegularExpression announced(QStringLiteral("crashing thread (\\d+)"));
  for (auto match = announced.globalMatch(run.output); match.hasNext();)
    run.threadIds << match.next().captured(1);
  run.dumps = QDir(directory).entryList({QStringLiteral("*.dmp")}, QDir::Files);
  return run;
}

// The debugger's view of a dump: stop reason and the innermost frames.
QString DebuggerBacktrace(const QString& dump, const QString& executable = kCrashingProgram) {
  const QString lldb = QStandardPaths::findExecutable(QStringLiteral("lldb-14"));
  if (lldb.isEmpty())
    return QStringLiteral("lldb-14 missing");
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PYTHONPATH"),
                     QStringLiteral("/usr/lib/llvm-14/lib/python3.11/dist-packages"));
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(lldb, {QStringLiteral("--batch"), QStringLiteral("--no-lldbinit"), QStringLiteral("-c"), dump,
                       executable, QStringLiteral("-o"), QStringLiteral("bt 12")});
  process.waitForFinished(180000);
  return QString::fromUtf8(process.readAll());
}

}  // namespace

class TestCrashDump : public QObject {
  Q_OBJECT

 private slots:
  void dumpName_data();
  void dumpName();
  void crashWritesDump_data();
  void crashWritesDump();
  void unwritableDirectory_data();
  void unwritableDirectory();
  void takenNamesAreNeverUsed_data();
  void takenNamesAreNeverUsed();
  void debuggerAttached();
  void rendererCrash();
};

void TestCrashDump::dumpName_data() {
  QTest::addColumn<QDateTime>("time");
  QTest::addColumn<qlonglong>("processId");
  QTest::addColumn<qlonglong>("threadId");
  QTest::addColumn<QString>("name");

  QTest::newRow("two digits everywhere")
      << QDateTime(QDate(2019, 2, 1), QTime(9, 5, 3)) << 432ll << 876ll
      << "v1.0-20190201-090503-432-876.dmp";
  QTest::newRow("afternoon") << QDateTime(QDate(2019, 3, 5), QTime(14, 7, 9)) << 432ll << 876ll
                             << "v1.0-20190305-140709-432-876.dmp";
  QTest::newRow("last second of a year")
      << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << 1ll << 4194304ll
      << "v1.0-20261231-235959-1-4194304.dmp";
  QTest::newRow("midnight, large ids")
      << QDateTime(QDate(2030, 10, 10), QTime(0, 0, 0)) << 2147483647ll << 2147483646ll
      << "v1.0-20301010-000000-2147483647-2147483646.dmp";
}

void TestCrashDump::dumpName() {
  QFETCH(QDateTime, time);
  QFETCH(qlonglong, processId);
  QFETCH(qlonglong, threadId);
  QFETCH(QString, name);

  platform::CrashTime crashTime;
  crashTime.year = time.date().year();
  crashTime.month = time.date().month();
  crashTime.day = time.date().day();
  crashTime.hour = time.time().hour();
  crashTime.minute = time.time().minute();
  crashTime.second = time.time().second();
  char buffer[kCrashDumpNameSize];
  std::fill(std::begin(buffer), std::end(buffer), 'x');
  FormatCrashDumpName(buffer, crashTime, static_cast<long>(processId), static_cast<long>(threadId));
  QCOMPARE(QString::fromLatin1(buffer), name);
  QVERIFY(std::all_of(buffer + name.size(), std::end(buffer), [](char c) { return c == 0; }));
}

void TestCrashDump::crashWritesDump_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<int>("signal");
  QTest::addColumn<QString>("stopReason");
  QTest::addColumn<QString>("function");
  QTest::addColumn<bool>("onMainThread");
  QTest::addColumn<int>("crashingThreads");  // how many threads announce their crash
  QTest::addColumn<bool>("namesDump");       // the dump's name reaches standard error

  QTest::newRow("null write") << "null-write" << SIGSEGV << "signal SIGSEGV" << "CrashByNullWrite"
                              << true << 1 << true;
  QTest::newRow("abort") << "abort" << SIGABRT << "signal SIGABRT" << "CrashByAbort"
                         << true << 1 << true;
  QTest::newRow("division trap") << "divide" << SIGFPE << "signal SIGFPE" << "CrashByDivision"
                                 << true << 1 << true;
  QTest::newRow("illegal instruction") << "illegal-instruction" << SIGILL << "signal SIGILL"
                                       << "CrashByIllegalInstruction" << true << 1 << true;
  QTest::newRow("bus error") << "bus-error" << SIGBUS << "signal SIGBUS" << "CrashByBusError"
                             << true << 1 << true;
  QTest::newRow("stack overflow") << "stack-overflow" << SIGSEGV << "signal SIGSEGV"
                                  << "CrashByStackOverflow" << true << 1 << true;
  QTest::newRow("second thread") << "thread" << SIGSEGV << "signal SIGSEGV" << "CrashOnWorkerThread"
                                 << false << 1 << true;
  QTest::newRow("stack overflow on a second thread") << "thread-stack-overflow" << SIGSEGV << "signal SIGSEGV"
                                                     << "CrashByStackOverflow" << false << 1 << true;
  // Here the program holds standard error to keep the first dump unfinished.
  QTest::newRow("second thread crashes while the dump is written")
      << "crash-while-writing" << SIGSEGV << "signal SIGSEGV" << "CrashOnWorkerThread" << false << 2 << false;
  QTest::newRow("after a library reset the crash signals") << "after-signal-reset" << SIGSEGV << "signal SIGSEGV"
                                                           << "CrashByNullWrite" << true << 1 << true;
  QTest::newRow("external kill -SEGV") << "wait" << SIGSEGV << "signal SIGSEGV" << "WaitForExternalSignal"
                                       << true << 0 << true;
}

void TestCrashDump::crashWritesDump() {
  QFETCH(QString, mode);
  QFETCH(int, signal);
  QFETCH(QString, stopReason);
  QFETCH(QString, function);
  QFETCH(bool, onMainThread);
  QFETCH(int, crashingThreads);
  QFETCH(bool, namesDump);

  QTemporaryDir directory;
  QVERIFY(directory.isValid());
  const CrashRun run = RunCrash(directory.path(), kCrashingProgram, {mode}, mode == "wait");
  QCOMPARE(run.signal, signal);

  // Exactly one complete dump, also when a second thread crashed while it was written.
  QCOMPARE(run.dumps.size(), 1);
  const QRegularExpressionMatch name = kDumpName.match(run.dumps.first());
  QVERIFY2(name.hasMatch(), qPrintable(run.dumps.first()));
  const QDateTime written = QDateTime::fromString(name.captured(1), QStringLiteral("yyyyMMdd-hhmmss"));
  QVERIFY2(written >= run.started.addSecs(-1) && written <= run.ended.addSecs(1), qPrintable(name.captured(1)));
  QCOMPARE(name.captured(2).toLong(), run.processId);
  const QString threadId = name.captured(3);
  QCOMPARE(threadId == name.captured(2), onMainThread);
  QCOMPARE(run.threadIds.size(), crashingThreads);
  if (crashingThreads > 0)
    QCOMPARE(threadId, run.threadIds.first());
  if (namesDump)
    QVERIFY2(run.output.contains(run.dumps.first()), qPrintable(run.output));

  const QString backtrace = DebuggerBacktrace(directory.filePath(run.dumps.first()));
  QVERIFY2(backtrace.contains("stop reason = " + stopReason), qPrintable(backtrace));
  QVERIFY2(backtrace.contains("`" + function) || backtrace.contains("::" + function + "("),
           qPrintable(backtrace));
}

void TestCrashDump::unwritableDirectory_data() {
  QTest::addColumn<bool>("readOnlyMount");
  QTest::newRow("read-only mount") << true;
  QTest::newRow("directory no process may write, even root's") << false;
}

// No dump, no hang: the process still dies of its signal.
void TestCrashDump::unwritableDirectory() {
  QFETCH(bool, readOnlyMount);

  QTemporaryDir directory;
  QVERIFY(directory.isValid());
  CrashRun run;
  if (readOnlyMount) {
    // Root writes through file permissions, so the directory becomes a read-only file system in a
    // mount namespace of the crashing program's own.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o ro tmpfs \"$1\" 2>/dev/null || exit 125; cd \"$1\" && exec \"$2\" null-write");
    run = RunCrash(directory.path(), unshare,
                   {"--mount", "sh", "-c", script, "sh", directory.path(), kCrashingProgram});
    // Without the rights for a mount namespace the program never runs.
    if (run.signal == 0 && run.threadIds.isEmpty())
      QSKIP(qPrintable("no read-only mount here (needs root with CAP_SYS_ADMIN): " + run.output.trimmed()));
  } else {
    run = RunCrash(QStringLiteral("/sys"), kCrashingProgram, {QStringLiteral("null-write")});
    run.dumps = QDir(QStringLiteral("/sys")).entryList({QStringLiteral("*.dmp")}, QDir::Files);
  }
  QCOMPARE(run.signal, SIGSEGV);
  QCOMPARE(run.threadIds.size(), 1);
  QVERIFY2(run.dumps.isEmpty(), qPrintable(run.dumps.join(' ')));
  QVERIFY(QDir(directory.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files).isEmpty());
}

void TestCrashDump::takenNamesAreNeverUsed_data() {
  QTest::addColumn<bool>("asLinks");
  QTest::newRow("files of another user") << false;
  QTest::newRow("links of another user") << true;
}

// In a folder that others may write to, another user puts files (or links to a file of the crashing
// user) under every name the next dump could get. The dump goes to a new file of its own under the
// first free name with a suffix, readable by its owner only; what was there stays untouched.
void TestCrashDump::takenNamesAreNeverUsed() {
  QFETCH(bool, asLinks);
  QTemporaryDir directory;
  QVERIFY(directory.isValid());
  QVERIFY(QFile::setPermissions(directory.path(), QFile::Permissions(0x7777)));  // like /tmp, bar the sticky bit
  const QString target = directory.filePath(QStringLiteral("target"));
  QFile targetFile(target);
  QVERIFY(targetFile.open(QIODevice::WriteOnly));
  targetFile.write("the user's own file");
  targetFile.close();

  QProcess process;
  process.setWorkingDirectory(directory.path());
  process.start(kCrashingProgram, {QStringLiteral("wait")});
  QVERIFY(process.waitForStarted(10000));
  while (!process.canReadLine())
    QVERIFY(process.waitForReadyRead(10000));
  const qint64 pid = process.processId();
  // The main thread faults, so the thread id is the process id; the second is the crash's.
  QStringList planted;
  const QDateTime now = QDateTime::currentDateTime();
  for (int second = -1; second <= 20; ++second) {
    const QString name = QStringLiteral("v1.0-%1-%2-%2.dmp").arg(now.addSecs(second).toString("yyyyMMdd-hhmmss")).arg(pid);
    const QByteArray path = QFile::encodeName(directory.filePath(name));
    if (asLinks) {
      QVERIFY(QFile::link(target, directory.filePath(name)));
      QCOMPARE(lchown(path.constData(), 65534, 65534), 0);
    } else {
      QFile file(directory.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("planted");
      file.close();
      QCOMPARE(chown(path.constData(), 65534, 65534), 0);
      QVERIFY(file.setPermissions(QFile::Permissions(0x6666)));
    }
    planted << name;
  }
  ::kill(pid_t(pid), SIGSEGV);
  QVERIFY(process.waitForFinished(60000));
  QCOMPARE(process.exitStatus(), QProcess::CrashExit);

  QStringList dumps = QDir(directory.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files | QDir::System);
  for (const QString& name : planted) {
    QVERIFY(dumps.removeOne(name));
    struct stat status;
    QCOMPARE(lstat(QFile::encodeName(directory.filePath(name)).constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(65534));
    QCOMPARE(S_ISLNK(status.st_mode), asLinks);
    if (!asLinks) {
      QFile file(directory.filePath(name));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), QByteArray("planted"));
    }
  }
  QVERIFY(targetFile.open(QIODevice::ReadOnly));
  QCOMPARE(targetFile.readAll(), QByteArray("the user's own file"));
  QCOMPARE(dumps.size(), 1);
  QVERIFY2(QRegularExpression(QStringLiteral("^v1\\.0-\\d{8}-\\d{6}-%1-%1_1\\.dmp$").arg(pid)).match(dumps.first()).hasMatch(),
           qPrintable(dumps.first()));
  const QFileInfo dump(directory.filePath(dumps.first()));
  QCOMPARE(dump.ownerId(), uint(geteuid()));
  struct stat status;
  QCOMPARE(stat(QFile::encodeName(dump.filePath()).constData(), &status), 0);
  QCOMPARE(int(status.st_mode & 07777), 0600);
  const QString backtrace = DebuggerBacktrace(dump.filePath());
  QVERIFY2(backtrace.contains(QStringLiteral("stop reason = signal SIGSEGV")), qPrintable(backtrace));
}

// The debugger passes the fault on to the program; the filter sees the debugger and writes nothing,
// and the program then dies of the fault under the debugger.
void TestCrashDump::debuggerAttached() {
  const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
  QVERIFY2(!gdb.isEmpty(), "gdb is missing (scripts/install-deps.sh installs it)");
  QTemporaryDir directory;
  QVERIFY(directory.isValid());
  const CrashRun run = RunCrash(directory.path(), gdb,
                                {"--batch", "--nx", "-ex", "handle SIGSEGV nostop noprint pass", "-ex", "run",
                                 "--args", kCrashingProgram, "null-write"});
  QCOMPARE(run.threadIds.size(), 1);
  QVERIFY2(run.output.contains("terminated with signal SIGSEGV"), qPrintable(run.output));
  QVERIFY2(run.dumps.isEmpty(), qPrintable(run.dumps.join(' ')));
}

// A renderer of the browser engine, started from the same executable, writes its own dump: the
// engine's sub-process start-up does not take the crash handler away.
void TestCrashDump::rendererCrash() {
  QTemporaryDir directory;
  QVERIFY(directory.isValid());
  const CrashRun run = RunCrash(directory.path(), kRendererCrashProgram, {});
  QCOMPARE(run.exitCode, 0);
  const QRegularExpressionMatch renderer =
      QRegularExpression(QStringLiteral("renderer (\\d+) loaded")).match(run.output);
  QVERIFY2(renderer.hasMatch(), qPrintable(run.output));
  QVERIFY2(run.output.contains(QStringLiteral("renderer ended crashed %1").arg(SIGSEGV)), qPrintable(run.output));

  QCOMPARE(run.dumps.size(), 1);
  const QRegularExpressionMatch name = kDumpName.match(run.dumps.first());
  QVERIFY2(name.hasMatch(), qPrintable(run.dumps.first()));
  QCOMPARE(name.captured(2), renderer.captured(1));
  QCOMPARE(name.captured(3), renderer.captured(1));  // the renderer's main thread

  const QString backtrace =
      DebuggerBacktrace(directory.filePath(run.dumps.first()), kRendererCrashProgram);
  QVERIFY2(backtrace.contains(QStringLiteral("stop reason = signal SIGSEGV")), qPrintable(backtrace));
  QVERIFY2(backtrace.contains(QStringLiteral("frame #0: 0x")) && backtrace.contains("libQt5WebEngineCore"),
           qPrintable(backtrace));
}

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_crash_dump.moc"
