// The log writer and the first-process lock, seen from outside: real probe processes (logger_probe)
// in private application folders, their log files read back byte for byte.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QHash>
#include <QtTest>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/private_app_dir.h"

namespace {

const int kAnswerTimeoutMs = 10000;
const char kStampFormat[] = "yyyy-MM-dd hh:mm::ss zzz";

// A time zone eight hours east of UTC without daylight saving, far from this machine's own: stamps
// of a probe running there must show that zone's local time.
const char kEastTimeZone[] = "CST-8";

// The wall clock of kEastTimeZone now, and a wall-clock text of that zone, both as UTC-spec values so
// that they compare without conversion.
QDateTime EastNow() { return QDateTime::currentDateTimeUtc().addSecs(8 * 3600); }
QDateTime EastWallClock(const QString& text, const QString& format) {
  QDateTime time = QDateTime::fromString(text, format);
  time.setTimeSpec(Qt::UTC);
  return time;
}

// One running logger_probe, answering one line per command.
class Probe {
 public:
  explicit Probe(const PrivateAppDir& home, const QString& timeZone = QString()) {
    QProcessEnvironment environment = home.environment();
    if (!timeZone.isEmpty())
      environment.insert("TZ", timeZone);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(home.program(), QStringList());
    m_process.waitForStarted();
  }
  ~Probe() {
    if (m_process.state() == QProcess::NotRunning)
      return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kAnswerTimeoutMs))
      m_process.kill();
    m_process.waitForFinished();
  }

  // The answer, or "<no answer>" when the probe hangs or has gone.
  QString ask(const QString& command) {
    m_process.write(command.toUtf8() + "\n");
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine()) {
      const int left = kAnswerTimeoutMs - int(timer.elapsed());
      if (left <= 0 || !m_process.waitForReadyRead(left))
        return "<no answer>";
    }
    return QString::fromUtf8(m_process.readLine()).trimmed();
  }
  QString log(const QByteArray& message, const QString& channel = "shell") {
    return ask("log " + channel + " " + QString::fromLatin1(message.toHex()));
  }

  QProcess& process() { return m_process; }

 private:
  QProcess m_process;
};

// Ends a probe the way the row asks: normal end of input, SIGTERM or SIGKILL.
enum class Ending { Exit, Terminate, Kill };
void End(Probe* probe, Ending ending) {
  QProcess& process = probe->process();
  if (ending == Ending::Exit)
    process.closeWriteChannel();
  else if (ending == Ending::Terminate)
    process.terminate();
  else
    process.kill();
  QVERIFY(process.waitForFinished(kAnswerTimeoutMs));
}

// The tag of a probe started now that only prints it.
QString StartAndReadTag(const PrivateAppDir& home) {
  QProcess process;
  process.setProcessEnvironment(home.environment());
  process.start(home.program(), {"--tag"});
  if (!process.waitForFinished(kAnswerTimeoutMs))
    return "<no answer>";
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString ShellFile(const PrivateAppDir& home, const QString& tag) {
  return home.filePath("ZULLog/shell_" + tag + ".txt");
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file's lines without their CR LF; fails the test when the file does not end in CR LF.
QList<QByteArray> Lines(const QByteArray& content) {
  if (content.isEmpty())
    return {};
  if (!content.endsWith("\r\n"))
    return {"<file does not end in CR LF>"};
  QList<QByteArray> lines = content.split('\n');
  lines.removeLast();
  for (QByteArray& line : lines) {
    if (!line.endsWith('\r'))
      return {"<line without CR LF: " + line.left(80) + ">"};
    line.chop(1);
  }
  return lines;
}

// "[yyyy-MM-dd hh:mm::ss zzz] " + text: returns the text and sets `stamp` to its wall-clock time.
QByteArray SplitLine(const QByteArray& line, QDateTime* stamp = nullptr) {
  static const QRegularExpression shape(
      R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}::\d{2} \d{3})\] $)");
  const QRegularExpressionMatch match = shape.match(QString::fromLatin1(line.left(27)));
  if (!match.hasMatch())
    return "<line of another shape: " + line.left(80) + ">";
  if (stamp)
    *stamp = EastWallClock(match.captured(1), kStampFormat);
  return line.mid(27);
}

// Something that makes one log file unwritable for everybody, root included, until it is undone.
class Blocker {
 public:
  Blocker(const QString& kind, const PrivateAppDir& home, const QString& tag)
      : m_kind(kind), m_logDir(home.filePath("ZULLog")), m_appDir(home.path()),
        m_logFile(ShellFile(home, tag)) {}
  ~Blocker() { release(); }

  // Empty on success, otherwise why this machine cannot do it.
  QString apply() {
    if (m_kind == "ZULLog is a file") {
      QFile file(m_logDir);
      file.open(QIODevice::WriteOnly);
    } else if (m_kind == "ZULLog is a dangling link") {
      QFile::link(m_appDir + "/nowhere", m_logDir);
    } else if (m_kind == "log file is a folder") {
      QDir().mkpath(m_logFile);
    } else if (m_kind == "ZULLog on a read-only mount") {
      QDir().mkpath(m_logDir);
      return mountReadOnly(m_logDir);
    } else if (m_kind == "application folder on a read-only mount") {
      return mountReadOnly(m_appDir);
    } else if (m_kind == "ZULLog immutable") {
      QDir().mkpath(m_logDir);
      const QString notPossible = setImmutable(true);
      m_applied = notPossible.isEmpty();
      return notPossible;
    }
    m_applied = true;
    return QString();
  }

  void release() {
    if (!m_applied)
      return;
    m_applied = false;
    if (!m_mounted.isEmpty())
      umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    else if (m_kind == "ZULLog immutable")
      setImmutable(false);
    else if (m_kind == "log file is a folder")
      QDir(m_logFile).removeRecursively();
    else
      QFile::remove(m_logDir);
  }

 private:
  QString mountReadOnly(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    if (mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
      return QString("cannot bind-mount here: ") + strerror(errno);
    m_mounted = path;
    m_applied = true;
    if (mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return QString("cannot remount read-only here: ") + strerror(errno);
    return QString();
  }

  QString setImmutable(bool on) {
    const int fd = open(QFile::encodeName(m_logDir).constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const QString error = ok ? QString() : QString("no immutable folders here: ") + strerror(errno);
    if (fd >= 0)
      close(fd);
    return error;
  }

  const QString m_kind, m_logDir, m_appDir, m_logFile;
  QString m_mounted;
  bool m_applied = false;
};

}  // namespace

Q_DECLARE_METATYPE(Ending)

class TestLogger : public QObject {
  Q_OBJECT

 private slots:
  void lineFormat_data();
  void lineFormat();
  void onlyShellWrites();
  void logsAreTheUsersAlone();
  void otherUsersLockFileIsNeverUsed_data();
  void otherUsersLockFileIsNeverUsed();
  void linesOutsideTheApplicationsLife();
  void firstAndLaterProcesses_data();
  void firstAndLaterProcesses();
  void simultaneousStartsHaveOneFirst();
  void lockNotPassedToOtherPrograms();
  void appendsFromManyProcessesStayWhole_data();
  void appendsFromManyProcessesStayWhole();
  void unwritableFolderDropsLines_data();
  void unwritableFolderDropsLines();
};

void TestLogger::lineFormat_data() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<QByteArray>("text");  // what follows "] " in the file, before CR LF

  QTest::newRow("plain") << QByteArray("Application BrowserProcess Start!")
                         << QByteArray("Application BrowserProcess Start!");
  QTest::newRow("empty") << QByteArray("") << QByteArray("");
  QTest::newRow("embedded NUL") << QByteArray("abc\0def", 7) << QByteArray("abc");
  QTest::newRow("leading NUL") << QByteArray("\0abc", 4) << QByteArray("");
  QTest::newRow("Chinese") << QByteArray("操作系统是：Win10") << QByteArray("操作系统是：Win10");
  QTest::newRow("invalid UTF-8") << QByteArray("a\xff" "b") << QByteArray("a\xef\xbf\xbd" "b");
}

// The probe runs without any locale settings: the file must still hold UTF-8. It runs in a time
// zone of its own: tag and stamps show its local time.
void TestLogger::lineFormat() {
  QFETCH(QByteArray, message);
  QFETCH(QByteArray, text);
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());

  const QDateTime started = EastNow();
  Probe probe(home, kEastTimeZone);
  const QString tag = probe.ask("tag");
  QVERIFY(!QFileInfo::exists(home.filePath("ZULLog")));

  const QDateTime before = EastNow();
  QCOMPARE(probe.log(message), QString("ok"));
  const QDateTime after = EastNow();

  // Tag: start time, then "b" for the first process of this lock folder.
  const QRegularExpressionMatch tagMatch =
      QRegularExpression(R"(^(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})b$)").match(tag);
  QVERIFY2(tagMatch.hasMatch(), qPrintable(tag));
  const QDateTime tagTime = EastWallClock(tagMatch.captured(1), "yyyy-MM-dd_hh-mm-ss");
  QVERIFY(tagTime.secsTo(started) <= 0 && tagTime <= before);

  const QList<QByteArray> lines = Lines(ReadAll(ShellFile(home, tag)));
  QCOMPARE(lines.size(), 1);
  QDateTime stamp;
  QCOMPARE(SplitLine(lines.first(), &stamp), text);
  QVERIFY2(stamp >= before.addMSecs(-1) && stamp <= after,
           qPrintable(stamp.toString(kStampFormat) + " not within " + before.toString(kStampFormat) +
                      " .. " + after.toString(kStampFormat)));
}

void TestLogger::onlyShellWrites() {
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());
  Probe probe(home);
  QCOMPARE(probe.log("to debug", "debug"), QString("ok"));
  QCOMPARE(probe.log("to error", "error"), QString("ok"));
  QVERIFY(!QFileInfo::exists(home.filePath("ZULLog")));

  QCOMPARE(probe.log("to shell"), QString("ok"));
  const QString tag = probe.ask("tag");
  QCOMPARE(QDir(home.filePath("ZULLog")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
           QStringList{"shell_" + tag + ".txt"});
  const QList<QByteArray> lines = Lines(ReadAll(ShellFile(home, tag)));
  QCOMPARE(lines.size(), 1);
  QCOMPARE(SplitLine(lines.first()), QByteArray("to shell"));
}

// The lines may hold passwords: the folder and its files are the user's alone, whatever the umask.
void TestLogger::logsAreTheUsersAlone() {
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());
  const mode_t umaskBefore = umask(0);
  Probe probe(home);
  umask(umaskBefore);
  QCOMPARE(probe.log("secret"), QString("ok"));

  struct stat folder, file;
  QCOMPARE(stat(QFile::encodeName(home.filePath("ZULLog")).constData(), &folder), 0);
  QCOMPARE(stat(QFile::encodeName(ShellFile(home, probe.ask("tag"))).constData(), &file), 0);
  QCOMPARE(int(folder.st_mode & 07777), 0700);
  QCOMPARE(int(file.st_mode & 07777), 0600);
}

// Without an application object there is no application directory: a line logged before it exists
// is dropped (not written into a "ZULLog" at the file system's root); one logged after it has gone
// still reaches the application's folder.
void TestLogger::linesOutsideTheApplicationsLife() {
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());
  const bool rootLogExisted = QFileInfo::exists("/ZULLog");
  QProcess probe;
  probe.setProcessEnvironment(home.environment());
  probe.start(home.program(), {"--around-application"});
  QVERIFY(probe.waitForFinished(kAnswerTimeoutMs));
  QCOMPARE(probe.exitCode(), 0);

  const QStringList files = QDir(home.filePath("ZULLog")).entryList(QDir::Files);
  QCOMPARE(files.size(), 1);
  const QList<QByteArray> lines = Lines(ReadAll(home.filePath("ZULLog/" + files.first())));
  QCOMPARE(lines.size(), 2);
  QCOMPARE(SplitLine(lines.at(0)), QByteArray("during"));
  QCOMPARE(SplitLine(lines.at(1)), QByteArray("after"));
  if (!rootLogExisted)
    QVERIFY(!QFileInfo::exists("/ZULLog"));
}

void TestLogger::firstAndLaterProcesses_data() {
  QTest::addColumn<Ending>("ending");
  QTest::newRow("holders exit") << Ending::Exit;
  QTest::newRow("holders get SIGTERM") << Ending::Terminate;
  QTest::newRow("holders get SIGKILL") << Ending::Kill;
}

// "b" for a process that starts while no other is alive, "r" while any earlier one lives, however
// the earlier ones ended.
void TestLogger::firstAndLaterProcesses() {
  QFETCH(Ending, ending);
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());

  // The lock is taken while the program starts, before anything is logged.
  auto first = std::make_unique<Probe>(home);
  QCOMPARE(first->ask("ready"), QString("ok"));
  QVERIFY(StartAndReadTag(home).endsWith('r'));
  QVERIFY(first->ask("tag").endsWith('b'));
  auto second = std::make_unique<Probe>(home);
  QVERIFY(second->ask("tag").endsWith('r'));
  QVERIFY(StartAndReadTag(home).endsWith('r'));

  // The first holder is gone, the second still lives: a new start is still a later process.
  End(first.get(), ending);
  QVERIFY(StartAndReadTag(home).endsWith('r'));

  End(second.get(), ending);
  const QString tag = StartAndReadTag(home);
  QVERIFY2(tag.endsWith('b'), qPrintable(tag));
  QVERIFY(StartAndReadTag(home).endsWith('b'));
}

// Processes that start together while none is running: exactly one of them is the first.
void TestLogger::simultaneousStartsHaveOneFirst() {
  for (int round = 0; round < 5; ++round) {
    PrivateAppDir home(LOGGER_PROBE);
    QVERIFY(home.isValid());
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < 8; ++i)
      probes.push_back(std::make_unique<Probe>(home));
    QStringList suffixes;
    for (const auto& probe : probes)
      suffixes << probe->ask("tag").right(1);
    QCOMPARE(suffixes.count("b"), 1);
    QCOMPARE(suffixes.count("r"), 7);
  }
}

// Neither a program the probe starts nor the program it becomes through exec keeps its lock.
void TestLogger::lockNotPassedToOtherPrograms() {
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());

  {
    Probe holder(home);
    QVERIFY(holder.ask("tag").endsWith('b'));
    const qint64 sleeper = holder.ask("spawn /bin/sleep 60").toLongLong();
    QVERIFY(sleeper > 0);
    End(&holder, Ending::Exit);
    const QString tag = StartAndReadTag(home);
    kill(pid_t(sleeper), SIGKILL);
    QVERIFY2(tag.endsWith('b'), "a program started by the first process kept its lock");
  }
  {
    Probe holder(home);
    QVERIFY(holder.ask("tag").endsWith('b'));
    // The new image is the only probe alive: its own lock must find nobody.
    QVERIFY(holder.ask("exec").endsWith('b'));
  }
}

void TestLogger::otherUsersLockFileIsNeverUsed_data() {
  QTest::addColumn<QString>("squat");  // what user nobody leaves at the lock file's place in /tmp
  QTest::newRow("a file it keeps locked")
      << "/usr/bin/python3 -c 'import fcntl, os, sys, time; f = open(sys.argv[1], \"w\"); os.chmod(sys.argv[1], 0o666); "
         "fcntl.lockf(f, fcntl.LOCK_EX, 1, 0); print(\"ready\", flush=True); time.sleep(60)' \"$lock\"";
  QTest::newRow("a link to a file of this user")
      << "sh -c 'ln -s /tmp/own-file \"$0\" && echo ready && sleep 60' \"$lock\"";
}

// Without a runtime folder the lock file lies in the shared /tmp, where another user may have put
// something under its name first. This process then never uses it: it neither waits for that user's
// lock nor takes that user's word on being first, and leaves the thing alone.
void TestLogger::otherUsersLockFileIsNeverUsed() {
  QFETCH(QString, squat);
  // A /tmp of its own for the probe (a private mount), so the application folder lives elsewhere.
  QTemporaryDir appDir(QDir::current().filePath("lock-squat-XXXXXX"));
  const QString program = appDir.filePath("logger_probe");
  QVERIFY(QFile::copy(LOGGER_PROBE, program));
  const QString script =
      "set -e\n"
      "mount -t tmpfs -o mode=1777 tmpfs /tmp\n"
      "lock=/tmp/global_DORODA2019-$(id -u).lock\n"
      "touch /tmp/own-file\n"
      "setpriv --reuid=nobody --regid=nogroup --clear-groups " + squat + " > /tmp/squatter.out &\n"
      "squatter=$!\n"
      "for i in $(seq 500); do grep -q ready /tmp/squatter.out && break; sleep 0.01; done\n"
      "grep -q ready /tmp/squatter.out\n"
      "env -u XDG_RUNTIME_DIR \"$1\" --tag\n"
      "stat -c %U \"$lock\"\n"
      "kill $squatter\n";
  QProcess run;
  run.start("unshare", {"--mount", "bash", "-c", script, "bash", program});
  QVERIFY(run.waitForFinished(3 * kAnswerTimeoutMs));
  const QStringList output = QString::fromUtf8(run.readAllStandardOutput()).split('\n');
  QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
  QVERIFY2(output.value(0).endsWith('b'), qPrintable(output.join(" | ")));
  QCOMPARE(output.value(1), QString("nobody"));
}

void TestLogger::appendsFromManyProcessesStayWhole_data() {
  QTest::addColumn<int>("rounds");
  QTest::addColumn<int>("processes");
  QTest::addColumn<int>("threads");
  QTest::addColumn<int>("lines");
  QTest::newRow("long run of short and long lines") << 1 << 4 << 3 << 250;
  // The first lines all find no ZULLog folder and race to make it.
  QTest::newRow("first lines make the folder together") << 60 << 8 << 2 << 2;
}

// Several processes, each with several threads, append to the same file (one tag, as forked
// copies of one probe): every line arrives once, whole, and in each writer's order.
void TestLogger::appendsFromManyProcessesStayWhole() {
  QFETCH(int, rounds);
  QFETCH(int, processes);
  QFETCH(int, threads);
  QFETCH(int, lines);
  static const QRegularExpression shape(R"(^p(\d+) t(\d+) l(\d+) (x+)$)");

  for (int round = 0; round < rounds; ++round) {
    PrivateAppDir home(LOGGER_PROBE);
    QVERIFY(home.isValid());
    Probe probe(home);
    const QString tag = probe.ask("tag");
    QCOMPARE(probe.ask(QString("writers %1 %2 %3").arg(processes).arg(threads).arg(lines)),
             QString("ok"));

    const QList<QByteArray> written = Lines(ReadAll(ShellFile(home, tag)));
    QCOMPARE(written.size(), processes * threads * lines);
    QHash<QString, int> nextLine;  // per writer "p t": the line it must write next
    for (const QByteArray& line : written) {
      const QByteArray text = SplitLine(line);
      const QRegularExpressionMatch match = shape.match(QString::fromLatin1(text));
      QVERIFY2(match.hasMatch(), text.left(80).constData());
      const int p = match.captured(1).toInt(), t = match.captured(2).toInt(),
                l = match.captured(3).toInt();
      QCOMPARE(match.capturedLength(4), 1 + (l * 997 + t * 131 + p * 17) % 6000);
      const QString writer = match.captured(1) + " " + match.captured(2);
      QCOMPARE(l, nextLine.value(writer));
      nextLine[writer] = l + 1;
    }
    QCOMPARE(nextLine.size(), processes * threads);
  }
}

void TestLogger::unwritableFolderDropsLines_data() {
  QTest::addColumn<QString>("kind");
  for (const char* kind : {"ZULLog is a file", "ZULLog is a dangling link", "log file is a folder",
                           "ZULLog on a read-only mount", "application folder on a read-only mount",
                           "ZULLog immutable"})
    QTest::newRow(kind) << QString(kind);
}

// Lines that cannot be written are dropped without a crash or a hang, and the logger writes again
// as soon as it can.
void TestLogger::unwritableFolderDropsLines() {
  QFETCH(QString, kind);
  PrivateAppDir home(LOGGER_PROBE);
  QVERIFY(home.isValid());
  Probe probe(home);
  const QString tag = probe.ask("tag");

  {
    Blocker blocker(kind, home, tag);
    const QString notPossible = blocker.apply();
    if (!notPossible.isEmpty())
      QSKIP(qPrintable(notPossible));
    for (int i = 0; i < 3; ++i)
      QCOMPARE(probe.log("dropped"), QString("ok"));
    QCOMPARE(probe.ask("tag"), tag);
    QVERIFY(!QFileInfo(ShellFile(home, tag)).isFile());
  }

  QCOMPARE(probe.log("written again"), QString("ok"));
  const QList<QByteArray> lines = Lines(ReadAll(ShellFile(home, tag)));
  QCOMPARE(lines.size(), 1);
  QCOMPARE(SplitLine(lines.first()), QByteArray("written again"));
}

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
