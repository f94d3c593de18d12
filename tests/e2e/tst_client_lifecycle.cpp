// The client's life as a user meets it around the page: a second start from the same folder, starts
// from other folders, the system asking it to end (logout, shutdown, kill), and its old log files.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "tests/e2e/cover_window.h"
#include "tests/support/client_session.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"

using namespace testsupport;

namespace {

const char kHandOverLine[] = "Another client runs from this folder: its window was brought to the front";

// The shell log files in `folder` whose text contains `line`.
QStringList FilesWith(const QString& folder, const QString& line) {
  QStringList files;
  for (const QFileInfo& file : QDir(folder).entryInfoList({"shell_*.txt"}, QDir::Files)) {
    QFile f(file.filePath());
    if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(line))
      files << file.fileName();
  }
  return files;
}

bool SetAge(const QString& path, int days) {
  const QDateTime then = QDateTime::currentDateTime().addDays(-days);
  QFile file(path);
  return file.open(QIODevice::ReadWrite) && file.setFileTime(then, QFileDevice::FileModificationTime);
}

}  // namespace

class ClientLifecycle : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void oldLogFilesOfTheUserAreRemoved();
  void laterStartFromTheSameFolderRaisesTheWindow();
  void startsFromOtherFoldersStayIndependent();
  void terminationSignalsQuitInOrder_data();
  void terminationSignalsQuitInOrder();
  void laterStartTakesOverFromAClientThatEnds();  // last: it ends the client

 private:
  // Starts a further client from `executable` in the first client's environment (same display, same
  // runtime folder, same user).
  void startBeside(QProcess* process, const QString& executable);

  PageServer m_http;
  ClientSession m_client;
};

void ClientLifecycle::initTestCase() {
  QVERIFY2(m_http.start(), qPrintable(m_http.error()));
  m_http.setPage("/", "<!doctype html><title>Start</title><p>start</p>");

  // Log files left by earlier starts, set up before the client starts.
  const QString logs = m_client.installed().path("ZULLog");
  QVERIFY(QDir().mkpath(logs));
  QVERIFY(QFile::setPermissions(logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  const struct {
    const char* name;
    int days;
  } files[] = {{"shell_2019-01-01_00-00-00b.txt", 31}, {"debug_2019-01-01_00-00-00r.txt", 400},
               {"shell_recent.txt", 29},              {"shell_other-user.txt", 60},
               {"notes.txt", 60}};
  for (const auto& file : files) {
    QFile f(logs + "/" + file.name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("old\r\n");
    f.close();
    QVERIFY(SetAge(f.fileName(), file.days));
  }
  QCOMPARE(chown(QFile::encodeName(logs + "/shell_other-user.txt").constData(), 65534, 65534), 0);
  QVERIFY(QFile::link(logs + "/notes.txt", logs + "/shell_link.txt"));

  QVERIFY2(m_client.start(m_http.url("/").toString()), qPrintable(m_client.error()));
}

// Once the window is up, the client removes its user's log files older than 30 days and nothing else,
// and closes the folder to other users.
void ClientLifecycle::oldLogFilesOfTheUserAreRemoved() {
  QVERIFY2(WaitUntil([&] { return m_client.installed().shellLog().contains("Removed 2 log files older than 30 days"); },
                     15000),
           m_client.diagnostics());
  const QDir logs(m_client.installed().path("ZULLog"));
  for (const char* removed : {"shell_2019-01-01_00-00-00b.txt", "debug_2019-01-01_00-00-00r.txt"})
    QVERIFY2(!QFileInfo::exists(logs.filePath(removed)), removed);
  for (const char* kept : {"shell_recent.txt", "shell_other-user.txt", "notes.txt"})
    QVERIFY2(QFileInfo::exists(logs.filePath(kept)), kept);
  QVERIFY(QFileInfo(logs.filePath("shell_link.txt")).isSymLink());
  struct stat folder;
  QCOMPARE(stat(QFile::encodeName(logs.path()).constData(), &folder), 0);
  QCOMPARE(int(folder.st_mode & 07777), 0700);
}

void ClientLifecycle::startBeside(QProcess* process, const QString& executable) {
  process->setProcessEnvironment(m_client.process().environment());
  process->setWorkingDirectory(QFileInfo(executable).absolutePath());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->start(executable, QStringList());
  QVERIFY(process->waitForStarted());
}

// A second start from the same folder hands over: the running client's window comes to the front and
// the second process ends with code 0, saying so in its own log file.
void ClientLifecycle::laterStartFromTheSameFolderRaisesTheWindow() {
  const qulonglong window = m_client.mainWindow();
  QVERIFY(window);
  CoverWindow cover;
  QVERIFY(cover.open(m_client.display().display()));
  QVERIFY(!cover.isBelow(window));

  QProcess second;
  startBeside(&second, m_client.installed().executable());
  QVERIFY2(second.waitForFinished(20000), m_client.diagnostics());
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
  QVERIFY2(WaitUntil([&] { return cover.isBelow(window); }, 10000), "the running client's window stayed behind");
  QVERIFY(m_client.process().isRunning());

  const QString logs = m_client.installed().path("ZULLog");
  const QStringList handOver = FilesWith(logs, kHandOverLine);
  QCOMPARE(handOver.size(), 1);
  QVERIFY(!FilesWith(logs, "Application BrowserProcess Start!").contains(handOver.first()));
  QCOMPARE(FilesWith(logs, "A later start from this folder asked for the window").size(), 1);
}

// Another folder is another client, even for the same user in the same session.
void ClientLifecycle::startsFromOtherFoldersStayIndependent() {
  InstalledClient other;
  QVERIFY(other.install(m_http.url("/").toString()));
  QProcess client;
  startBeside(&client, other.executable());
  QVERIFY2(WaitUntil([&] { return !m_client.x().windowsOfPid(client.processId()).isEmpty(); }, 30000),
           qPrintable(other.shellLog()));
  QVERIFY(other.shellLog().contains("Application BrowserProcess Start!"));
  QVERIFY(!other.shellLog().contains(kHandOverLine));
  ::kill(pid_t(client.processId()), SIGTERM);
  QVERIFY(client.waitForFinished(20000));
  QCOMPARE(client.exitCode(), 0);
  QVERIFY(m_client.process().isRunning());
}

void ClientLifecycle::terminationSignalsQuitInOrder_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The system's request to end (logout, shutdown, kill) is an orderly quit: storage written just before
// is there at the next start, and every process of the client ends, the browser process with code 0.
// Each row ends the client and starts it again.
void ClientLifecycle::terminationSignalsQuitInOrder() {
  QFETCH(int, signal);
  const QString value = QString("kept-%1-%2").arg(signal).arg(QDateTime::currentMSecsSinceEpoch());
  m_client.devtools().evaluate(QString("localStorage.setItem('kept', '%1')").arg(value));
  const QList<qint64> helpers = m_client.process().descendants();
  QVERIFY(!helpers.isEmpty());
  m_client.devtools().detach();

  ::kill(pid_t(m_client.process().pid()), signal);
  QVERIFY2(WaitUntil([&] { return !m_client.process().isRunning(); }, 20000), m_client.diagnostics());
  QCOMPARE(m_client.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(m_client.process().exitCode(), 0);
  QVERIFY(WaitUntilEnded(helpers, 10000));
  QVERIFY(m_client.installed().shellLog().contains(QString("Asked to end by the system (signal %1)").arg(signal)));

  m_client.stop();
  QVERIFY2(m_client.start(m_http.url("/").toString()), qPrintable(m_client.error()));
  QCOMPARE(m_client.devtools().evaluate("localStorage.getItem('kept')").toString(), value);
}

// A client that stops answering and then ends (here: stopped, then killed) leaves the folder to the
// start that was waiting for it, which becomes the folder's client instead of ending.
void ClientLifecycle::laterStartTakesOverFromAClientThatEnds() {
  const pid_t first = pid_t(m_client.process().pid());
  const int handOvers = m_client.installed().shellLog().count("Another client runs from this folder");
  QCOMPARE(::kill(first, SIGSTOP), 0);
  QProcess second;
  startBeside(&second, m_client.installed().executable());
  Pause(700);  // the second start meets the silent client
  QCOMPARE(::kill(first, SIGKILL), 0);
  QVERIFY2(WaitUntil([&] { return !m_client.x().windowsOfPid(second.processId()).isEmpty(); }, 30000),
           qPrintable(m_client.installed().shellLog().right(2000)));
  QCOMPARE(m_client.installed().shellLog().count("Another client runs from this folder"), handOvers);
  ::kill(pid_t(second.processId()), SIGTERM);
  QVERIFY(second.waitForFinished(20000));
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 0);
}

QTEST_GUILESS_MAIN(ClientLifecycle)
#include "tst_client_lifecycle.moc"
