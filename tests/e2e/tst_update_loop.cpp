// The whole update as a user lives it: a client installed with the build's installer into a private
// folder, the local update service offering the next version's installer (built from the same tree
// and signed), the prompt downloading it, a press on "立即更新", the client ending, the installer
// replacing it, and the new version coming up by itself, with the page's stored data still there.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

#include "tests/support/client_session.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"

using namespace testsupport;

namespace {

const QString kInstaller = QStringLiteral(QUILLMERE_INSTALLER);
const QString kNextInstaller = QStringLiteral(QUILLMERE_NEXT_INSTALLER);
const QString kVersion = QStringLiteral(QUILLMERE_VERSION);
const QString kNextVersion = QStringLiteral(QUILLMERE_NEXT_VERSION);

const QString kPromptTitle = QStringLiteral("检测到系统升级");
const QString kMainTitle = QStringLiteral("Lumavell1对1");
const QString kReady = QStringLiteral("立即更新");


QString InstalledVersion(const QString& dir) {
  return QSettings(dir + "/Config.db", QSettings::IniFormat).value("Item/Version").toString();
}

// The browser process running `executable`: the process of that file without a --type switch.
qint64 BrowserProcessOf(const QString& executable) {
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    if (!isPid || ProcessExecutable(pid) != executable) continue;
    const QStringList arguments = ProcessArguments(pid);
    if (!arguments.isEmpty() && !arguments.join(' ').contains("--type=")) return pid;
  }
  return 0;
}

// How many version requests the service reported in --control mode: received ("request ") or
// answered ("answered ").
int VersionReports(UpdateService& service, const QByteArray& prefix) {
  int count = 0;
  for (const QByteArray& line : service.output().split('\n')) {
    if (line.startsWith(prefix) && line.contains("\"/api/client_version\"")) ++count;
  }
  return count;
}

}  // namespace

class UpdateLoop : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup();

  void updateInstallsAndStartsNextVersion();

 private:
  QByteArray diagnostics();
  // Stops the client the installer started (a session of its own) with everything it started.
  void stopNextClient();

  PageServer m_pages;
  std::unique_ptr<ClientSession> m_client;
  qint64 m_nextClient = 0;
};

void UpdateLoop::initTestCase() {
  QVERIFY2(QFileInfo(kInstaller).isExecutable(), qPrintable(kInstaller));
  QVERIFY2(QFileInfo(kNextInstaller).isExecutable(), qPrintable(kNextInstaller));
  QVERIFY2(m_pages.start(), qPrintable(m_pages.error()));
  m_pages.setPage("/", PressCountingPage());
}

void UpdateLoop::cleanup() {
  stopNextClient();
  if (m_client) m_client->stop();
  m_client.reset();
}

void UpdateLoop::stopNextClient() {
  if (m_nextClient <= 0) return;
  ::kill(pid_t(-m_nextClient), SIGTERM);
  if (!WaitUntil([&] { return ProcessExecutable(m_nextClient).isEmpty(); }, 5000))
    ::kill(pid_t(-m_nextClient), SIGKILL);
  m_nextClient = 0;
}

QByteArray UpdateLoop::diagnostics() {
  QByteArray text = m_client->diagnostics() + "\n--- update service\n" + m_client->updateService().output();
  const QDir logs(m_client->installed().path("ZULLog"));
  for (const QString& name : logs.entryList({"setup_*.txt"})) {
    QFile log(logs.filePath(name));
    if (log.open(QIODevice::ReadOnly)) text += "\n--- " + name.toUtf8() + "\n" + log.readAll();
  }
  return text;
}

void UpdateLoop::updateInstallsAndStartsNextVersion() {
  m_client = std::make_unique<ClientSession>();
  m_client->setInstaller(kInstaller);
  m_client->setUpdateServiceArguments({"--control", "--offer-update", "--offer-file", kNextInstaller,
                                       "--offer-version", kNextVersion});
  m_client->setAccessibility(true);
  QVERIFY2(m_client->launch(m_pages.url("/").toString()), qPrintable(m_client->error()));
  InstalledClient& installed = m_client->installed();
  const QString executable = QFileInfo(installed.executable()).canonicalFilePath();
  QCOMPARE(InstalledVersion(installed.dir()), kVersion);

  // The page stores something before the update.
  QVERIFY2(m_client->waitUntilReady(), qPrintable(m_client->error()));
  QVERIFY(m_client->devtools().evaluate("localStorage.setItem('before-update', 'kept'); true").toBool());

  // The prompt offers the next version; its button ends at "立即更新" once the download is whole.
  Accessibility& accessibility = m_client->accessibility();
  Accessibility::Object button;
  QStringList labels;
  const bool ready = WaitUntil([&] {
    labels.clear();
    for (const Accessibility::Object& object : accessibility.objectsIn(kPromptTitle)) {
      if (object.role == "label") labels << object.name;
      if (object.role == "push button") button = object;
    }
    return button.name == kReady && button.enabled;
  }, 30000, 100);
  QVERIFY2(ready, qPrintable(button.name + "\n" + diagnostics()));
  QVERIFY2(labels.contains(QStringLiteral("发现新版本:") + kNextVersion), qPrintable(labels.join('|')));
  QVERIFY2(labels.contains(QStringLiteral("当前版本号:") + kVersion), qPrintable(labels.join('|')));
  QCOMPARE(VersionReports(m_client->updateService(), "request "), 1);

  // The press starts the installer and ends the client.
  QVERIFY(accessibility.press(button));
  QVERIFY2(WaitUntil([&] { return !m_client->process().isRunning(); }, 20000), diagnostics());
  QCOMPARE(m_client->process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(m_client->process().exitCode(), 0);

  // The installer puts the next version in place and starts it.
  QVERIFY2(WaitUntil([&] { return (m_nextClient = BrowserProcessOf(executable)) != 0; }, 30000),
           diagnostics());
  QCOMPARE(InstalledVersion(installed.dir()), kNextVersion);
  m_client->devtools().detach();
  QVERIFY2(WaitUntil([&] { return !DevToolsClient::listTargets(8088, 1000).isEmpty(); }, 60000),
           diagnostics());
  QVERIFY2(m_client->devtools().attachToPage(m_pages.url("/").toString()),
           qPrintable(m_client->devtools().error()));
  QVERIFY(m_client->devtools().waitForTrue("document.readyState === 'complete'", 30000));
  QCOMPARE(m_client->devtools().evaluate("localStorage.getItem('before-update')").toString(),
           QString("kept"));

  // It asks the service again and is told it has the current version. It acts on the reply on its
  // main thread, which then takes a press through to the page: a prompt shown for the reply would
  // be modal and take the press.
  QVERIFY2(WaitUntil([&] { return VersionReports(m_client->updateService(), "answered ") == 2; }, 15000),
           diagnostics());
  XInput& x = m_client->x();
  qulonglong window = 0;
  QVERIFY2(WaitUntil([&] {
    const QList<qulonglong> windows = x.windowsOfPid(m_nextClient);
    window = windows.size() == 1 ? windows.first() : 0;
    return window != 0 && x.title(window) == kMainTitle;
  }, 15000), diagnostics());
  const QRect mainRect = x.geometry(window);
  QVERIFY(x.click(mainRect.left() + 60, mainRect.top() + 60));
  QVERIFY2(m_client->devtools().waitForTrue("window.presses === 1", 10000), diagnostics());
  QStringList titles;
  for (qulonglong shown : x.windowsOfPid(m_nextClient)) titles << x.title(shown);
  QCOMPARE(titles, QStringList{kMainTitle});
  QCOMPARE(VersionReports(m_client->updateService(), "request "), 2);

  // The installer said what it did, in the folder's log.
  const QDir logs(installed.path("ZULLog"));
  QString setupLog;
  for (const QString& name : logs.entryList({"setup_*.txt"})) {
    QFile log(logs.filePath(name));
    if (log.open(QIODevice::ReadOnly)) setupLog += QString::fromUtf8(log.readAll());
  }
  QVERIFY2(setupLog.contains("updating the client in " + installed.dir()), qPrintable(setupLog));
  QVERIFY2(setupLog.contains("installed version " + kNextVersion), qPrintable(setupLog));
  QVERIFY2(setupLog.contains(QString("started %1 (process %2)").arg(executable).arg(m_nextClient)),
           qPrintable(setupLog));
}

QTEST_GUILESS_MAIN(UpdateLoop)
#include "tst_update_loop.moc"
