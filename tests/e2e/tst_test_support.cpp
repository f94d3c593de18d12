// The test helpers themselves, against a minimal Qt WebEngine window under a private Xvfb display:
// if these fail, the client's end-to-end tests cannot be trusted.
#include <signal.h>

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslError>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/client_process.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"

using namespace testsupport;

// The body has no margin and the button is absolutely placed at 100,100 with size 200 by 100, so
// its centre is at 200,150. The listeners log each key name and each mousedown as [button,
// ctrlKey, shiftKey], which the tests read back as JSON.
static const QByteArray kInputPage = R"(<!doctype html><html><head><title>Input</title></head>
<body style="margin:0"><button id="target" style="position:absolute;left:100px;top:100px;width:200px;height:100px">target</button>
<script>
  window.keys = []; window.clicks = [];
  document.addEventListener('keydown', e => keys.push(e.key));
  document.addEventListener('mousedown', e => clicks.push([e.button, e.ctrlKey, e.shiftKey]));
</script></body></html>)";

// QtTest runs these slots in the declared order and they share one browser, so each test leaves
// the state the next one expects: the input page loaded, a single window open, and the close test
// last.
class TestSupport : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void launcherStopsTheWholeProcessGroup();
  void devToolsEvaluatesScript();
  void devToolsNavigatesAndServerRecordsRequests();
  void httpsServerUsesSelfSignedCertificate();
  void devToolsInputReachesPage();
  void xInputReachesPage();
  void windowFactsAndScreenshot();
  void environmentProxyIsUsedByDefault();
  void closeRequestEndsTheProgram();

 private:
  // Members are destroyed in reverse order, so the DevTools client goes first, then the browser,
  // the servers and the display.
  XvfbDisplay m_display;
  PageServer m_http{PageServer::Scheme::Http};
  PageServer m_https{PageServer::Scheme::Https};
  ClientProcess m_browser;
  DevToolsClient m_devtools;
};

void TestSupport::initTestCase() {
  // The display is started before anything else because its name is handed to the browser below.
  QVERIFY2(m_display.start(), qPrintable(m_display.error()));
  QVERIFY2(m_http.start(), qPrintable(m_http.error()));
  QVERIFY2(m_https.start(), qPrintable(m_https.error()));
  m_http.setPage("/", kInputPage);
  m_http.setPage("/second", "<title>Second</title><p>second</p>");
  m_https.setPage("/secure", "secure page", "text/plain");

  m_browser.setDisplay(m_display.display());
  QVERIFY(m_browser.start(QStringLiteral(QUILLMERE_BIN_DIR) + "/bench_minimal_browser",
                          {m_http.url("/").toString(), "--no-sandbox", "--remote-debugging-port=8088"}));
  // Waits up to 30 seconds for the input page to appear; on failure the browser's stderr becomes
  // the message.
  QVERIFY2(m_browser.waitForPage(30000, m_http.url("/").toString()), m_browser.standardError());
  QVERIFY2(m_devtools.attachToPage(m_http.url("/").toString()), qPrintable(m_devtools.error()));
  // Waiting for a complete load makes sure the page script has defined window.keys and
  // window.clicks before any test uses them.
  QVERIFY(m_devtools.waitForTrue("document.readyState === 'complete'"));
}

void TestSupport::cleanupTestCase() {
  // Detaches before stopping the browser whose page it is attached to.
  m_devtools.detach();
  m_browser.stop();
}

void TestSupport::launcherStopsTheWholeProcessGroup() {
  ClientProcess shell;
  // The shell ignores SIGTERM while it waits, and its child sleeps on: both must still go.
  QVERIFY(shell.start("/bin/sh", {"-c", "trap '' TERM; echo out; echo err >&2; sleep 600 & wait"}));
  // Seeing "err" on stderr shows the shell got past both echoes, and a single descendant is the
  // backgrounded sleep. The sleep's pid is taken here, while the shell still lives.
  QVERIFY(WaitUntil([&] { return shell.standardError().contains("err") && shell.descendants().size() == 1; }, 5000));
  const qint64 sleeper = shell.descendants().first();
  // The shell traps TERM, so the check below passes only if stop ends the shell anyway within this
  // call.
  shell.stop(300);
  QVERIFY(!shell.isRunning());
  QCOMPARE(shell.standardOutput(), QByteArray("out\n"));
  // Polled because the orphaned sleep may outlive the shell briefly; empty arguments are taken to
  // mean that pid is gone.
  QVERIFY(WaitUntil([&] { return ProcessArguments(sleeper).isEmpty(); }, 3000));
}

void TestSupport::devToolsEvaluatesScript() {
  QCOMPARE(m_devtools.evaluateNumber("6 * 7"), 42);
  QCOMPARE(m_devtools.evaluate("new Promise(r => setTimeout(() => r('late'), 50))").toString(),
           QString("late"));
  QCOMPARE(m_devtools.evaluate("({a: [1, 'x']})").toMap().value("a").toList().value(1).toString(),
           QString("x"));
  // A thrown exception gives an invalid result, and the error text names the failing identifier.
  QVERIFY(!m_devtools.evaluate("undefinedName.property").isValid());
  QVERIFY(m_devtools.error().contains("undefinedName"));
  // The source string has five characters: quote, double quote, angle bracket and backslash among
  // them. A length of 5 shows JsString carries each one through unchanged.
  QCOMPARE(m_devtools.evaluateNumber(QString("%1.length").arg(JsString("a'\"<\\"))), 5);
}

void TestSupport::devToolsNavigatesAndServerRecordsRequests() {
  // Clearing first means the count of 1 below covers only this navigation.
  m_http.clearRequests();
  QVERIFY2(m_devtools.navigate(m_http.url("/second?x=1").toString()), qPrintable(m_devtools.error()));
  QCOMPARE(m_devtools.evaluate("document.title").toString(), QString("Second"));
  QCOMPARE(m_devtools.location(), m_http.url("/second?x=1").toString());
  const QList<RecordedRequest> requests = m_http.requestsFor("/second");
  QCOMPARE(requests.size(), 1);
  QCOMPARE(requests[0].method, QByteArray("GET"));
  // The recorded path keeps the query string.
  QCOMPARE(requests[0].path, QByteArray("/second?x=1"));
  QVERIFY(requests[0].headers.value("user-agent").contains("Chrome/"));
  // Returns to the input page, which later tests rely on.
  QVERIFY2(m_devtools.navigate(m_http.url("/").toString()), qPrintable(m_devtools.error()));
}

void TestSupport::httpsServerUsesSelfSignedCertificate() {
  QNetworkAccessManager manager;
  // Connects straight to loopback so no environment proxy can divert the request.
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkReply* reply = manager.get(QNetworkRequest(m_https.url("/secure")));
  QList<QSslError> errors;
  // Records the certificate errors, then ignores them so the fetch can finish. A non-empty list
  // shows the certificate is not trusted.
  connect(reply, &QNetworkReply::sslErrors, [&](const QList<QSslError>& e) {
    errors = e;
    reply->ignoreSslErrors();
  });
  QVERIFY(WaitUntil([&] { return reply->isFinished(); }, 10000));
  QCOMPARE(reply->readAll(), QByteArray("secure page"));
  QVERIFY(!errors.isEmpty());
  QCOMPARE(reply->sslConfiguration().peerCertificate().subjectInfo(QSslCertificate::CommonName),
           QStringList{"127.0.0.1"});
  delete reply;
  QCOMPARE(m_https.requestsFor("/secure").size(), 1);
}

void TestSupport::devToolsInputReachesPage() {
  // Resets both logs so the counts below cover only this test.
  m_devtools.evaluate("keys.length = 0; clicks.length = 0");
  double x = 0, y = 0;
  QVERIFY2(m_devtools.elementCentre("#target", &x, &y), qPrintable(m_devtools.error()));
  // 100 + 200/2 = 200 and 100 + 100/2 = 150, matching the button's layout.
  QCOMPARE(qRound(x), 200);
  QCOMPARE(qRound(y), 150);
  QVERIFY(m_devtools.click(x, y, 2));
  QVERIFY(m_devtools.waitForTrue("clicks.length === 1"));
  // The expected record pins what the call produced: left button 0 with ctrlKey set and shiftKey
  // clear.
  QCOMPARE(m_devtools.evaluate("JSON.stringify(clicks)").toString(), QString("[[0,true,false]]"));
}

void TestSupport::xInputReachesPage() {
  XInput x(m_display.display());
  const QList<qulonglong> windows = x.windowsOfPid(m_browser.pid());
  QCOMPARE(windows.size(), 1);
  m_devtools.evaluate("keys.length = 0; clicks.length = 0");
  QVERIFY(x.focus(windows[0]));
  QVERIFY(x.key("F12"));
  QVERIFY(m_devtools.waitForTrue("keys.includes('F12')"));

  // A right click opens the engine's own context menu: a second window of the process, which is how
  // the client's tests see that it shows none.
  const QRect window = x.geometry(windows[0]);
  // Adds the page coordinates 200,150 to the window's screen origin. X button 3 with shift must
  // arrive as DOM button 2 with shiftKey set.
  QVERIFY(x.click(window.x() + 200, window.y() + 150, 3, {"shift"}));
  QVERIFY(m_devtools.waitForTrue("clicks.length === 1"));
  QCOMPARE(m_devtools.evaluate("JSON.stringify(clicks)").toString(), QString("[[2,false,true]]"));
  QVERIFY(WaitUntil([&] { return x.windowsOfPid(m_browser.pid()).size() == 2; }, 5000));
  QVERIFY(x.key("Escape"));
  // Escape closes the menu; waiting for one window again leaves the state later tests check.
  QVERIFY(WaitUntil([&] { return x.windowsOfPid(m_browser.pid()).size() == 1; }, 5000));
}

void TestSupport::windowFactsAndScreenshot() {
  XInput x(m_display.display());
  const QList<qulonglong> windows = x.windowsOfPid(m_browser.pid());
  QCOMPARE(windows.size(), 1);
  QCOMPARE(x.geometry(windows[0]).size(), QSize(1280, 1024));
  QCOMPARE(x.title(windows[0]), QString("bench_minimal_browser"));
  QVERIFY(x.property(windows[0], "WM_NORMAL_HINTS").contains("WM_NORMAL_HINTS"));
  QTemporaryDir dir;
  const QString shot = dir.filePath("screen.png");
  QVERIFY(x.screenshot(shot));
  // The size check rules out an empty or failed capture, and the first four bytes must be the PNG
  // signature.
  QVERIFY(QFileInfo(shot).size() > 1000);
  QFile file(shot);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.read(4), QByteArray("\x89PNG"));
}

// Without --no-proxy-server the engine sends requests for other hosts than loopback through the proxy
// that http_proxy names: the client's no-proxy test relies on it.
void TestSupport::environmentProxyIsUsedByDefault() {
  PageServer proxy;
  QVERIFY(proxy.start());
  const QByteArray target = "http://proxied.test:" + QByteArray::number(m_http.serverPort()) + "/second";
  proxy.setPage(target, "<title>via proxy</title>");
  ClientProcess browser;
  browser.setDisplay(m_display.display());
  browser.environment().insert("http_proxy", proxy.url("").toString());
  QVERIFY(browser.start(QStringLiteral(QUILLMERE_BIN_DIR) + "/bench_minimal_browser",
                        {QString::fromLatin1(target), "--no-sandbox",
                         "--host-resolver-rules=MAP proxied.test 127.0.0.1"}));
  QVERIFY(proxy.waitForRequest(target, 30000));
  // The Host header keeps the original name and port, showing the request came through the proxy
  // for that host.
  QCOMPARE(proxy.requestsFor(target).first().headers.value("host"),
           "proxied.test:" + QByteArray::number(m_http.serverPort()));
  browser.stop();
}

void TestSupport::closeRequestEndsTheProgram() {
  XInput x(m_display.display());
  const QList<qulonglong> windows = x.windowsOfPid(m_browser.pid());
  QCOMPARE(windows.size(), 1);
  // The helper processes are captured before closing so their ending can be checked afterwards.
  const QList<qint64> helpers = m_browser.descendants();
  QVERIFY(!helpers.isEmpty());
  // Detaches first, since the program is about to exit.
  m_devtools.detach();
  QVERIFY(x.requestClose(windows[0]));
  QVERIFY(WaitUntil([&] { return !m_browser.isRunning(); }, 10000));
  QCOMPARE(m_browser.exitStatus(), QProcess::NormalExit);
  QCOMPARE(m_browser.exitCode(), 0);
  // A clean exit with code 0 is not enough: every helper captured before the close must also be
  // gone.
  QVERIFY(WaitUntilEnded(helpers, 10000));
}

// No GUI application is needed here, because the browser runs as its own process.
QTEST_GUILESS_MAIN(TestSupport)
#include "tst_test_support.moc"
