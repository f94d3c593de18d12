// Crash dumps of the real client: a crashing renderer leaves its dump in its current directory and the
// browser process goes on; a browser process killed by SIGSEGV leaves its own dump and dies of it.
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

#include "tests/support/client_session.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"

using namespace testsupport;

namespace {

struct Dump {
  QString path;
  qint64 pid = 0;
  qint64 tid = 0;
  QDateTime stamp;  // local time, to the second
};

// The dumps in `dir`, read from their names "v1.0-yyyyMMdd-hhmmss-<pid>-<tid>.dmp".
QList<Dump> DumpsIn(const QString& dir) {
  static const QRegularExpression name(R"(^v1\.0-(\d{8}-\d{6})-(\d+)-(\d+)\.dmp$)");
  QList<Dump> dumps;
  for (const QFileInfo& file : QDir(dir).entryInfoList({"*.dmp"}, QDir::Files)) {
    const QRegularExpressionMatch m = name.match(file.fileName());
    Dump dump;
    dump.path = file.filePath();
    if (m.hasMatch()) {
      dump.stamp = QDateTime::fromString(m.captured(1), "yyyyMMdd-hhmmss");
      dump.pid = m.captured(2).toLongLong();
      dump.tid = m.captured(3).toLongLong();
    }
    dumps << dump;
  }
  return dumps;
}

QList<qint64> Renderers(ClientProcess& process) {
  QList<qint64> renderers;
  for (qint64 pid : process.descendants()) {
    if (ProcessArguments(pid).contains("--type=renderer")) renderers << pid;
  }
  return renderers;
}

// Alive and not a zombie waiting for its parent.
bool IsAlive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray line = stat.readAll();
  return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// GET /json/version on the DevTools endpoint gives the browser's version.
bool DevToolsEndpointAnswers() {
  QNetworkAccessManager network;
  QNetworkReply* reply = network.get(QNetworkRequest(QUrl("http://127.0.0.1:8088/json/version")));
  WaitUntil([&] { return reply->isFinished(); }, 5000);
  const bool answered = reply->isFinished() && reply->error() == QNetworkReply::NoError &&
                        QJsonDocument::fromJson(reply->readAll()).object().contains("Browser");
  delete reply;
  return answered;
}

}  // namespace

class ClientCrashDump : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();

  void crashedRendererLeavesItsDumpAndTheBrowserGoesOn();
  void browserKilledBySigsegvLeavesItsDumpAndDiesOfIt();

 private:
  // The dump's name, place and first bytes, for a crash of `pid` at about `when`.
  void verifyDump(const Dump& dump, qint64 pid, const QDateTime& when);

  PageServer m_pages;
  ClientSession m_client;
};

void ClientCrashDump::initTestCase() {
  QVERIFY2(m_pages.start(), qPrintable(m_pages.error()));
  m_pages.setPage("/", "<!doctype html><title>Start</title><p>start</p>");
  m_pages.setPage("/after", "<!doctype html><title>After</title><p>after the crash</p>");
  QVERIFY2(m_client.start(m_pages.url("/").toString()), qPrintable(m_client.error()));
}

void ClientCrashDump::cleanupTestCase() {
  m_client.stop();
}

void ClientCrashDump::verifyDump(const Dump& dump, qint64 pid, const QDateTime& when) {
  QCOMPARE(dump.pid, pid);
  QVERIFY2(dump.tid > 0, qPrintable(dump.path));
  QVERIFY2(qAbs(dump.stamp.secsTo(when)) <= 60, qPrintable(dump.path));
  QFile file(dump.path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.read(4), QByteArray("MDMP"));
  QVERIFY2(file.size() > 1024, qPrintable(QString::number(file.size())));
}

void ClientCrashDump::crashedRendererLeavesItsDumpAndTheBrowserGoesOn() {
  const QString appDir = m_client.installed().dir();
  const QList<qint64> renderers = Renderers(m_client.process());
  QVERIFY2(!renderers.isEmpty(), m_client.diagnostics());
  // Every renderer works in the client's current directory, where its dump goes.
  for (qint64 pid : renderers)
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).canonicalFilePath(), QDir(appDir).canonicalPath());
  QVERIFY(DumpsIn(appDir).isEmpty());

  // The engine's own crash address makes the page's renderer fault.
  const QDateTime when = QDateTime::currentDateTime();
  m_client.devtools().call("Page.navigate", QJsonObject{{"url", "chrome://crash"}}, 3000);
  QVERIFY2(WaitUntil([&] { return !DumpsIn(appDir).isEmpty(); }, 20000), m_client.diagnostics());
  const Dump dump = DumpsIn(appDir).first();
  QVERIFY2(renderers.contains(dump.pid), qPrintable(dump.path));
  // The renderer ends once its dump is written.
  QVERIFY(WaitUntil([&] { return !IsAlive(dump.pid); }, 10000));
  verifyDump(dump, dump.pid, when);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(DumpsIn(appDir).size(), 1);

  // The browser process goes on: its endpoint answers and a new page loads in a new renderer.
  QVERIFY2(m_client.process().isRunning(), m_client.diagnostics());
  // The endpoint answers; it lists no page while the page has no live renderer.
  QVERIFY(DevToolsEndpointAnswers());
  // The DevTools connection outlives the page's renderer.
  QVERIFY(m_client.devtools().isAttached());
  QVERIFY2(m_client.devtools().navigate(m_pages.url("/after").toString()), qPrintable(m_client.devtools().error()));
  QCOMPARE(m_client.devtools().evaluate("document.title").toString(), QString("After"));
  QVERIFY(WaitUntil([&] { return !m_client.devtools().pages().isEmpty(); }, 10000));
  QVERIFY(!Renderers(m_client.process()).contains(dump.pid));
  QVERIFY(m_client.process().isRunning());
}

void ClientCrashDump::browserKilledBySigsegvLeavesItsDumpAndDiesOfIt() {
  const QString appDir = m_client.installed().dir();
  const QStringList before = QDir(appDir).entryList({"*.dmp"});
  const qint64 browser = m_client.process().pid();
  QVERIFY(m_client.process().isRunning());
  const QDateTime when = QDateTime::currentDateTime();
  QCOMPARE(::kill(pid_t(browser), SIGSEGV), 0);
  QVERIFY(WaitUntil([&] { return !m_client.process().isRunning(); }, 20000));
  QCOMPARE(m_client.process().exitStatus(), QProcess::CrashExit);
  QCOMPARE(m_client.process().exitCode(), SIGSEGV);

  QList<Dump> dumps;
  for (const Dump& dump : DumpsIn(appDir)) {
    if (!before.contains(QFileInfo(dump.path).fileName())) dumps << dump;
  }
  QCOMPARE(dumps.size(), 1);
  verifyDump(dumps.first(), browser, when);
}

QTEST_GUILESS_MAIN(ClientCrashDump)
#include "tst_client_crash_dump.moc"
