// The client as a user and a page meet it: started once under a private Xvfb display against pages on
// 127.0.0.1, driven through its DevTools endpoint (port 8088) and through real X input.
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/client_session.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"

using namespace testsupport;

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.2; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/63.0.3239.132 Safari/537.36 ZulClient";

const QByteArray kStartPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Start</title></head>
<body style="margin:0"><p id="text">start page</p>
<script>
  window.menus = 0;
  window.keys = [];
  addEventListener('contextmenu', () => { window.menus++; });
  addEventListener('keydown', e => keys.push(e.key));
</script></body></html>)";

// Links at fixed places, so that real clicks can find them.
const QByteArray kPopupPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Pop-ups</title>
<style>a { position: absolute; left: 40px; width: 300px; height: 40px; display: block; }</style></head>
<body style="margin:0">
<a id="blank" style="top: 40px" href="/target?via=blank" target="_blank">new tab</a>
<a id="named" style="top: 100px" href="/target?via=named" target="other">named target</a>
<a id="plain" style="top: 160px" href="/target?via=modified">plain link</a>
</body></html>)";

// A page of one known colour that shares the screen and reads the colour of the frames it gets back
// (the window, and so the page, fills the screen).
const QByteArray kScreenPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>Screen</title>
<script>
  // Starts sharing with `request` and plays the stream; the tracks' kinds and the video's state.
  window.share = async request => {
    window.stream = await request();
    window.video = document.createElement('video');
    video.muted = true;
    video.srcObject = stream;
    await video.play();
    return stream.getTracks().map(t => t.kind).join(',') + ' ' + stream.getVideoTracks()[0].readyState;
  };
  // The colour a quarter of the way into the video's current frame, "r,g,b" (the mouse pointer,
  // which frames include, sits at the centre).
  window.sample = () => {
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext('2d');
    context.drawImage(video, 0, 0);
    return Array.from(context.getImageData(canvas.width >> 2, canvas.height >> 2, 1, 1).data).slice(0, 3).join(',');
  };
  // Video frames pass through YUV on their way, so colours come back a few steps off.
  window.shows = colour => {
    const seen = sample().split(',').map(Number);
    return colour.split(',').every((c, i) => Math.abs(Number(c) - seen[i]) <= 12);
  };
</script></head><body style="margin:0; background: rgb(30,144,200)"></body></html>)html";

}  // namespace

class BrowserHost : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();

  void shellLogRecordsStartUp();
  void mainWindowHasFixedFullScreenSizeAndNoMaximize();
  void browserFillsTheWindow();
  void browserFollowsAResizeOfTheWindow();
  void userAgentAndLanguage();
  void browserStorageLivesBesideTheExecutable();
  void subProcessesAreTheClientExecutable();
  void chromiumGetsTheFixedSwitches_data();
  void chromiumGetsTheFixedSwitches();
  void connectionsIgnoreTheSystemProxy();
  void popupsOpenInTheOpener_data();
  void popupsOpenInTheOpener();
  void failedLoadShowsTheErrorPage_data();
  void failedLoadShowsTheErrorPage();
  void abortedLoadKeepsThePage();
  void selfSignedHttpsPageLoads();
  void rightClickShowsNoMenu();
  void f12OpensDevToolsAndClosingThemLeavesOneBrowser();
  void getUserMediaSucceeds();
  void screenSharingShowsTheScreen_data();
  void screenSharingShowsTheScreen();
  void screenSharingRefusals_data();
  void screenSharingRefusals();
  void speechInputIsNotBuiltIn();
  void closingTheWindowEndsEveryProcess();  // last: it ends the client

 private:
  DevToolsClient& devtools() { return m_client.devtools(); }
  XInput& x() { return m_client.x(); }
  // Loads `url` and waits for its load event; false with devtools().error() telling why not.
  bool go(const QUrl& url) { return devtools().navigate(url.toString()); }
  // Screen position of the centre of `selector` in the main page.
  QPoint onScreen(const QString& selector);
  // Every target the DevTools endpoint lists as a page.
  int pageCount() { return devtools().pages().size(); }

  PageServer m_http{PageServer::Scheme::Http};
  PageServer m_https{PageServer::Scheme::Https};
  PageServer m_httpsOther{PageServer::Scheme::Https};  // another self-signed certificate
  PageServer m_proxy{PageServer::Scheme::Http};
  QTemporaryDir m_home;
  ClientSession m_client;
};

void BrowserHost::initTestCase() {
  QVERIFY2(m_http.start(), qPrintable(m_http.error()));
  QVERIFY2(m_https.start(), qPrintable(m_https.error()));
  QVERIFY2(m_httpsOther.start(), qPrintable(m_httpsOther.error()));
  QVERIFY2(m_proxy.start(), qPrintable(m_proxy.error()));
  m_http.setPage("/", kStartPage);
  m_http.setPage("/popups", kPopupPage);
  m_http.setPage("/target", "<!doctype html><title>Target</title><p>target</p>");
  m_http.setPage("/direct", "<!doctype html><title>Direct</title><p>direct</p>");
  m_http.setPage("/no-content", "", "text/html", 204);
  m_http.setPage("/screen", kScreenPage);
  // The page loads a script from another host with a certificate of its own.
  QUrl script = m_httpsOther.url("/sub.js");
  script.setHost("localhost");
  m_https.setPage("/secure", "<!doctype html><title>Secure</title><p id=s>secure page</p><script src=\"" +
                                 script.toString().toUtf8() + "\"></script>");
  m_httpsOther.setPage("/sub.js", "window.subResourceRan = true;", "text/javascript");
  m_proxy.setPage("/", "proxy");

  // Names the tests need resolved without a network, passed whole to the engine as the client was
  // given them; a proxy in the environment that the client must not use; a fake camera and microphone.
  const QStringList arguments{
      "--host-resolver-rules=MAP nonexistent.invalid ~NOTFOUND, MAP proxied.test 127.0.0.1",
      "--use-fake-device-for-media-stream"};
  const QString proxy = m_proxy.url("").toString();
  const QStringList environment{"http_proxy=" + proxy, "https_proxy=" + proxy, "HOME=" + m_home.path()};
  QVERIFY2(m_client.start(m_http.url("/").toString(), arguments, environment), qPrintable(m_client.error()));
}

void BrowserHost::cleanupTestCase() {
  m_client.stop();
}

void BrowserHost::init() {
  QVERIFY2(m_client.process().isRunning(), m_client.diagnostics());
}

QPoint BrowserHost::onScreen(const QString& selector) {
  double px = -1, py = -1;
  if (!devtools().elementCentre(selector, &px, &py)) return QPoint(-1, -1);
  // The browser fills the main window from its top-left corner.
  const QRect window = x().geometry(m_client.mainWindow());
  return window.topLeft() + QPoint(qRound(px), qRound(py));
}

void BrowserHost::shellLogRecordsStartUp() {
  const QString log = m_client.installed().shellLog();
  const int start = log.indexOf("Application BrowserProcess Start!");
  const int comeIn = log.indexOf("InitBrowser Come In");
  const int leave = log.indexOf("InitBrowser leave");
  QVERIFY2(start >= 0 && comeIn > start && leave > comeIn, qPrintable(log));
  QCOMPARE(log.count("Application BrowserProcess Start!"), 1);
  QCOMPARE(log.count("InitBrowser Come In"), 1);
  // Renderers run the client's own entry point and say so in logs of their own.
  QVERIFY2(log.contains("Application RenderProcess Start!"), qPrintable(log));
  // The browser's first size: Qt's inclusive right edge of the label.
  QVERIFY2(log.contains(QString::fromUtf8("InitBrowser视频的宽高分别是：0--%1")
                            .arg(m_client.display().size().width() - 1)),
           qPrintable(log));
}

void BrowserHost::mainWindowHasFixedFullScreenSizeAndNoMaximize() {
  QCOMPARE(m_client.windows().size(), 1);
  const qulonglong window = m_client.mainWindow();
  QCOMPARE(x().title(window), QString::fromUtf8("Lumavell1对1"));
  // Without a window manager the full-screen client area is the whole screen.
  const QSize screen = m_client.display().size();
  QCOMPARE(x().geometry(window).size(), screen);
  const QString hints = x().property(window, "WM_NORMAL_HINTS");
  QVERIFY2(hints.contains(QString("minimum size: %1 by %2").arg(screen.width()).arg(screen.height())), qPrintable(hints));
  QVERIFY2(hints.contains(QString("maximum size: %1 by %2").arg(screen.width()).arg(screen.height())), qPrintable(hints));
  // Motif hints: flags, functions, decorations. No "all" bit (1), no maximize function (0x10) or
  // maximize button (0x40).
  const QString motif = x().property(window, "_MOTIF_WM_HINTS");
  const QStringList fields = motif.section('=', 1).split(',', Qt::SkipEmptyParts);
  QVERIFY2(fields.size() >= 3, qPrintable(motif));
  const uint functions = fields[1].trimmed().toUInt(nullptr, 16);
  const uint decorations = fields[2].trimmed().toUInt(nullptr, 16);
  QVERIFY2((functions & 0x11) == 0 && (decorations & 0x41) == 0, qPrintable(motif));
  // The window icon from the program's resources.
  QVERIFY(x().property(window, "_NET_WM_ICON").contains("_NET_WM_ICON(CARDINAL)"));
}

void BrowserHost::browserFillsTheWindow() {
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  const QSize screen = m_client.display().size();
  // The browser is made one pixel short of its label and fitted on the label's next resize.
  const QSize page(devtools().evaluateNumber("innerWidth"), devtools().evaluateNumber("innerHeight"));
  QVERIFY2(qAbs(page.width() - screen.width()) <= 1 && qAbs(page.height() - screen.height()) <= 1,
           qPrintable(QString("page %1x%2").arg(page.width()).arg(page.height())));
}

// The window has a fixed size, which a window manager would keep; the bare X server still lets
// a tool resize it, and the browser must follow its label.
void BrowserHost::browserFollowsAResizeOfTheWindow() {
  const qulonglong window = m_client.mainWindow();
  const QSize screen = m_client.display().size();
  for (const QSize size : {QSize(1000, 700), screen}) {
    QVERIFY(x().resize(window, size.width(), size.height()));
    QVERIFY2(devtools().waitForTrue(
                 QString("innerWidth === %1 && innerHeight === %2").arg(size.width()).arg(size.height()), 5000),
             qPrintable(devtools().evaluate("innerWidth + 'x' + innerHeight").toString() + " in a window of " +
                        QString::number(x().geometry(window).width()) + "x" +
                        QString::number(x().geometry(window).height()) + "\n" + m_client.installed().shellLog().right(600)));
  }
  QVERIFY(m_client.installed().shellLog().contains(QString::fromUtf8("OnSize视频的宽高分别是：0--999")));
}

void BrowserHost::userAgentAndLanguage() {
  m_http.clearRequests();
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  QCOMPARE(devtools().evaluate("navigator.userAgent").toString(), QString(kUserAgent));
  QCOMPARE(devtools().evaluate("navigator.language").toString(), QString("zh-CN"));
  QVERIFY(devtools().evaluate("Intl.DateTimeFormat().resolvedOptions().locale").toString().startsWith("zh"));
  const QList<RecordedRequest> requests = m_http.requestsFor("/");
  QVERIFY(!requests.isEmpty());
  QCOMPARE(requests.last().headers.value("user-agent"), QByteArray(kUserAgent));
  QVERIFY2(requests.last().headers.value("accept-language").startsWith("zh-CN"),
           requests.last().headers.value("accept-language"));
}

void BrowserHost::browserStorageLivesBesideTheExecutable() {
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  devtools().evaluate("localStorage.setItem('kept', 'yes')");
  const QDir storage(m_client.installed().path("LocalStorage"));
  QVERIFY(storage.exists());
  // The engine writes local storage lazily.
  QVERIFY2(WaitUntil([&] { return storage.exists("Local Storage"); }, 20000),
           qPrintable(storage.entryList().join(", ")));
  // Nothing of the browser's lands in the user's home folder.
  QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  QStringList written;
  while (files.hasNext()) written << files.next();
  for (const QString& file : written) QVERIFY2(!file.contains("QtWebEngine"), qPrintable(file));
}

void BrowserHost::subProcessesAreTheClientExecutable() {
  const QList<qint64> children = m_client.process().descendants();
  QVERIFY(!children.isEmpty());
  const QString executable = QFileInfo(m_client.installed().executable()).canonicalFilePath();
  bool renderer = false;
  for (qint64 child : children) {
    const QStringList arguments = ProcessArguments(child);
    if (arguments.isEmpty()) continue;  // ended meanwhile
    QCOMPARE(ProcessExecutable(child), executable);
    QVERIFY2(!arguments.filter(QRegularExpression("^--type=")).isEmpty(), qPrintable(arguments.join(' ')));
    renderer = renderer || arguments.contains("--type=renderer");
  }
  QVERIFY(renderer);
}

void BrowserHost::chromiumGetsTheFixedSwitches_data() {
  QTest::addColumn<QString>("flag");
  QTest::newRow("media stream") << "--enable-media-stream=1";
  QTest::newRow("language") << "--lang=zh-CN";
  QTest::newRow("speech input") << "--enable-speech-input=1";
  QTest::newRow("screen capture") << "--enable-usermedia-screen-capture=1";
  QTest::newRow("no proxy") << "--no-proxy-server";
}

// The engine takes its switches from its command line or, in Qt WebEngine, from the variable
// QTWEBENGINE_CHROMIUM_FLAGS of the browser process, which every sub-process inherits as it was when
// the engine started.
void BrowserHost::chromiumGetsTheFixedSwitches() {
  QFETCH(QString, flag);
  QStringList seen;
  QList<qint64> processes = m_client.process().descendants();
  processes.prepend(m_client.process().pid());
  for (qint64 pid : processes) {
    seen << ProcessArguments(pid);
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& entry : environ.readAll().split('\0'))
      if (entry.startsWith("QTWEBENGINE_CHROMIUM_FLAGS="))
        seen << QString::fromUtf8(entry.mid(entry.indexOf('=') + 1)).split(' ', Qt::SkipEmptyParts);
  }
  QVERIFY2(seen.contains(flag), qPrintable(seen.join(' ')));
}

void BrowserHost::connectionsIgnoreTheSystemProxy() {
  m_proxy.clearRequests();
  m_http.clearRequests();
  QUrl url = m_http.url("/direct");
  url.setHost("proxied.test");
  QVERIFY2(go(url), qPrintable(devtools().error()));
  QCOMPARE(devtools().evaluate("document.title").toString(), QString("Direct"));
  QCOMPARE(m_http.requestsFor("/direct").size(), 1);
  QCOMPARE(m_proxy.requests().size(), 0);
}

void BrowserHost::popupsOpenInTheOpener_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("target");
  QTest::newRow("link with target _blank") << "click #blank" << "/target?via=blank";
  QTest::newRow("link with a named target") << "click #named" << "/target?via=named";
  QTest::newRow("window.open with features") << "script window.open('/target?via=features', 'w', 'width=300,height=200')"
                                             << "/target?via=features";
  QTest::newRow("window.open") << "script window.open('/target?via=open')" << "/target?via=open";
  QTest::newRow("ctrl-click") << "ctrl #plain" << "/target?via=modified";
  QTest::newRow("shift-click") << "shift #plain" << "/target?via=modified";
  QTest::newRow("middle click") << "middle #plain" << "/target?via=modified";
}

void BrowserHost::popupsOpenInTheOpener() {
  QFETCH(QString, how);
  QFETCH(QString, target);
  QVERIFY2(go(m_http.url("/popups")), qPrintable(devtools().error()));
  const QString verb = how.section(' ', 0, 0);
  const QString what = how.section(' ', 1);
  if (verb == "script") {
    devtools().evaluate(what + ", 0");
  } else {
    const QPoint at = onScreen(what);
    QVERIFY(at.x() >= 0);
    if (verb == "click") QVERIFY(x().click(at.x(), at.y()));
    if (verb == "ctrl") QVERIFY(x().click(at.x(), at.y(), 1, {"ctrl"}));
    if (verb == "shift") QVERIFY(x().click(at.x(), at.y(), 1, {"shift"}));
    if (verb == "middle") QVERIFY(x().click(at.x(), at.y(), 2));
  }
  const QString expected = m_http.url(target).toString();
  QVERIFY2(WaitUntil([&] { return devtools().location() == expected; }, 10000),
           qPrintable(devtools().location()));
  QCOMPARE(devtools().evaluate("document.title").toString(), QString("Target"));
  // The page the engine made for the pop-up hands its address to the opener and goes: the target
  // list settles at the main page. A pop-up window would be made in the same step.
  QVERIFY2(WaitUntil([&] { return pageCount() == 1; }, 10000),
           qPrintable(QJsonDocument(devtools().pages()).toJson()));
  QCOMPARE(m_client.windows().size(), 1);
}

void BrowserHost::failedLoadShowsTheErrorPage_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("code");
  QTest::addColumn<QStringList>("shown");  // text the heading must show literally

  QTcpServer closed;  // a port that nobody listens on
  closed.listen(QHostAddress::LocalHost);
  const QString refused = QString("http://127.0.0.1:%1/gone").arg(closed.serverPort());
  closed.close();

  QTest::newRow("unresolvable host") << "http://nonexistent.invalid/page?a=1&b=2" << "-105"
                                     << QStringList{"http://nonexistent.invalid/page?a=1&b=2", "ERR_NAME_NOT_RESOLVED"};
  QTest::newRow("refused connection") << refused << "-102"
                                      << QStringList{refused, "ERR_CONNECTION_REFUSED"};
  // Characters that survive in an address must not turn into markup: "&lt;b&gt;" shows as typed.
  QTest::newRow("markup in the address")
      << "http://nonexistent.invalid/it's/&lt;b&gt;x&amp;y?q='1'&r=&quot;" << "-105"
      << QStringList{"it's/&lt;b&gt;x&amp;y", "&r=&quot;"};
}

void BrowserHost::failedLoadShowsTheErrorPage() {
  QFETCH(QString, address);
  QFETCH(QString, code);
  QFETCH(QStringList, shown);
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  devtools().call("Page.navigate", {{"url", address}});
  QVERIFY2(devtools().waitForTrue("!!document.querySelector('h2') && "
                                  "document.querySelector('h2').textContent.startsWith('Failed to load URL ')",
                                  10000),
           qPrintable(devtools().evaluate("document.documentElement.outerHTML").toString().left(2000)));
  const QString heading = devtools().evaluate("document.querySelector('h2').textContent").toString();
  QVERIFY2(heading.endsWith(" (" + code + ")."), qPrintable(heading));
  QVERIFY2(heading.contains(" with error "), qPrintable(heading));
  for (const QString& text : shown) QVERIFY2(heading.contains(text), qPrintable(heading));
  // The heading holds text only: nothing from the address became an element.
  QCOMPARE(devtools().evaluateNumber("document.querySelectorAll('h2 *').length"), 0);
  QCOMPARE(devtools().evaluate("document.body.getAttribute('bgcolor')").toString(), QString("white"));
  // The page stands under the failed address.
  bool listed = false;
  for (const QJsonValue& page : devtools().pages())
    listed = listed || page.toObject().value("url").toString().startsWith(address.section('/', 0, 2));
  QVERIFY(listed);
}

// A load that ends without a document (204 No Content) is aborted: the page stays as it was.
void BrowserHost::abortedLoadKeepsThePage() {
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  devtools().evaluate("document.getElementById('text').textContent = 'still here'");
  m_http.clearRequests();
  // The engine answers the navigation once it has given up on it.
  const QJsonObject navigation = devtools().call("Page.navigate", {{"url", m_http.url("/no-content").toString()}});
  QVERIFY2(!navigation.isEmpty(), qPrintable(devtools().error()));
  QVERIFY(m_http.waitForRequest("/no-content"));
  QCOMPARE(navigation.value("errorText").toString(), QString("net::ERR_ABORTED"));
  // The client's answer to an aborted load is to do nothing, which no event marks; an error page
  // would follow within a few turns of its event loop: give it time to show.
  Pause(1000);
  QCOMPARE(devtools().location(), m_http.url("/").toString());
  QCOMPARE(devtools().evaluate("document.getElementById('text').textContent").toString(), QString("still here"));
  QCOMPARE(devtools().evaluateNumber("document.querySelectorAll('h2').length"), 0);
}

void BrowserHost::selfSignedHttpsPageLoads() {
  QVERIFY2(go(m_https.url("/secure")), qPrintable(devtools().error()));
  QCOMPARE(devtools().location(), m_https.url("/secure").toString());
  QCOMPARE(devtools().evaluate("document.getElementById('s').textContent").toString(), QString("secure page"));
  QCOMPARE(m_https.requestsFor("/secure").size(), 1);
  QVERIFY(devtools().waitForTrue("window.subResourceRan === true", 5000));
}

void BrowserHost::rightClickShowsNoMenu() {
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  const QPoint at = onScreen("#text");
  QVERIFY(x().click(at.x(), at.y(), 3));
  QVERIFY(devtools().waitForTrue("menus === 1"));  // the click reached the page
  // A key typed after the click reaches the page: an open menu would have taken the keyboard.
  QVERIFY(x().focus(m_client.mainWindow()));
  QVERIFY(x().key("m"));
  QVERIFY2(devtools().waitForTrue("keys.includes('m')"), qPrintable(devtools().evaluate("keys.join()").toString()));
  QCOMPARE(m_client.windows().size(), 1);
  QVERIFY(x().key("Escape"));
}

void BrowserHost::f12OpensDevToolsAndClosingThemLeavesOneBrowser() {
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  const qulonglong main = m_client.mainWindow();
  const QPoint at = onScreen("#text");
  QVERIFY(x().click(at.x(), at.y()));  // keyboard focus into the page
  QVERIFY(x().focus(main));

  // Typing or releasing a key opens nothing. The client sees each key before the page does, and
  // would open DevTools then.
  QVERIFY(x().key("a"));
  QVERIFY(devtools().waitForTrue("keys.includes('a')"));
  QCOMPARE(m_client.windows().size(), 1);

  QVERIFY(x().key("F12"));
  QVERIFY(devtools().waitForTrue("keys.includes('F12')"));  // F12 still reaches the page
  QVERIFY2(WaitUntil([&] { return m_client.windows().size() == 2; }, 10000), m_client.diagnostics());
  qulonglong tools = 0;
  for (qulonglong window : m_client.windows())
    if (window != main) tools = window;
  // Its caption follows the DevTools page's title ("DevTools - <inspected address>"), which
  // replaces the window's initial name "DevTools".
  QVERIFY2(WaitUntil([&] { return x().title(tools).startsWith("DevTools - "); }, 10000),
           qPrintable(x().title(tools)));
  QVERIFY(WaitUntil([&] {
    for (const QJsonValue& t : devtools().targets())
      if (t.toObject().value("url").toString().startsWith("devtools://")) return true;
    return false;
  }, 10000));

  // F12 inside DevTools takes the same road: DevTools of the DevTools page.
  QVERIFY(x().focus(tools));
  QVERIFY(x().key("F12"));
  QVERIFY2(WaitUntil([&] { return m_client.windows().size() == 3; }, 10000), m_client.diagnostics());
  for (qulonglong window : m_client.windows())
    if (window != main && window != tools) QVERIFY(x().requestClose(window));
  QVERIFY(WaitUntil([&] { return m_client.windows().size() == 2; }, 10000));

  // F12 again raises the same DevTools window, before the key reaches the page.
  QVERIFY(x().focus(main));
  QVERIFY(x().key("F12"));
  QVERIFY2(devtools().waitForTrue("keys.filter(k => k === 'F12').length === 2"),
           qPrintable(devtools().evaluate("keys.join()").toString()));
  QCOMPARE(m_client.windows().size(), 2);

  QVERIFY(x().requestClose(tools));
  QVERIFY(WaitUntil([&] { return m_client.windows().size() == 1; }, 10000));
  QVERIFY(WaitUntil([&] {
    for (const QJsonValue& t : devtools().targets())
      if (t.toObject().value("url").toString().startsWith("devtools://")) return false;
    return true;
  }, 10000));
  QCOMPARE(pageCount(), 1);
  QVERIFY(m_client.process().isRunning());
  QCOMPARE(devtools().evaluate("document.title").toString(), QString("Start"));

  // The main browser still opens DevTools.
  QVERIFY(x().click(at.x(), at.y()));
  QVERIFY(x().focus(main));
  QVERIFY(x().key("F12"));
  QVERIFY(WaitUntil([&] { return m_client.windows().size() == 2; }, 10000));
  for (qulonglong window : m_client.windows())
    if (window != main) QVERIFY(x().requestClose(window));
  QVERIFY(WaitUntil([&] { return m_client.windows().size() == 1; }, 10000));
}

void BrowserHost::getUserMediaSucceeds() {
  QVERIFY2(go(m_http.url("/")), qPrintable(devtools().error()));
  const QVariant kinds = devtools().evaluate(
      "navigator.mediaDevices.getUserMedia({audio: true, video: true})"
      ".then(s => s.getTracks().map(t => t.kind).sort().join(','), e => 'failed: ' + e.name)",
      20000);
  QCOMPARE(kinds.toString(), QString("audio,video"));
}

void BrowserHost::screenSharingShowsTheScreen_data() {
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("tracks");
  QTest::newRow("getDisplayMedia") << "navigator.mediaDevices.getDisplayMedia({video: true})" << "video live";
  // Pages written for the client's screen capture switch ask for a screen source by name.
  QTest::newRow("legacy screen source")
      << "navigator.mediaDevices.getUserMedia({video: {mandatory: {chromeMediaSource: 'screen'}}})" << "video live";
  QTest::newRow("legacy desktop source")
      << "navigator.mediaDevices.getUserMedia({video: {mandatory: {chromeMediaSource: 'desktop'}}})" << "video live";
  // The engine captures no screen audio on Linux: the page gets the video alone.
  QTest::newRow("getDisplayMedia with audio")
      << "navigator.mediaDevices.getDisplayMedia({video: true, audio: true})" << "video live";
}

// The page gets a live track of the screen without a picker, and its frames follow what the screen shows.
void BrowserHost::screenSharingShowsTheScreen() {
  QFETCH(QString, request);
  QFETCH(QString, tracks);
  QVERIFY(go(m_http.url("/screen")));
  const QVariant shared = devtools().evaluate("share(() => " + request + ").catch(e => 'failed: ' + e.name + ': ' + e.message)", 20000);
  QCOMPARE(shared.toString(), tracks);
  QVERIFY2(devtools().waitForTrue("shows('30,144,200')", 10000), qPrintable(devtools().evaluate("sample()").toString()));
  devtools().evaluate("document.body.style.background = 'rgb(230,90,20)'");
  QVERIFY2(devtools().waitForTrue("shows('230,90,20')", 10000), qPrintable(devtools().evaluate("sample()").toString()));
  devtools().evaluate("stream.getTracks().forEach(t => t.stop())");
}

void BrowserHost::screenSharingRefusals_data() {
  QTest::addColumn<QString>("request");
  QTest::addColumn<QString>("error");
  // Only the engine's own picker hands out source ids; the client has none.
  QTest::newRow("made-up source id")
      << "navigator.mediaDevices.getUserMedia({video: {mandatory: {chromeMediaSource: 'desktop', "
         "chromeMediaSourceId: 'screen:0:0'}}})"
      << "NotAllowedError";
}

void BrowserHost::screenSharingRefusals() {
  QFETCH(QString, request);
  QFETCH(QString, error);
  QVERIFY(go(m_http.url("/screen")));
  const QVariant outcome = devtools().evaluate(request + ".then(s => 'shared', e => e.name)", 20000);
  QCOMPARE(outcome.toString(), error);
}

// The engine is built without speech recognition; pages cannot find it.
void BrowserHost::speechInputIsNotBuiltIn() {
  QVERIFY(go(m_http.url("/")));
  QCOMPARE(devtools().evaluate("typeof webkitSpeechRecognition + ' ' + typeof SpeechRecognition").toString(),
           QString("undefined undefined"));
}

// Closing the main window (as a window manager's close button does) ends the event loop; the client
// shuts the browser down and exits with 0, and no sub-process outlives it.
void BrowserHost::closingTheWindowEndsEveryProcess() {
  const QList<qint64> helpers = m_client.process().descendants();
  QVERIFY(!helpers.isEmpty());
  m_client.devtools().detach();
  QVERIFY(x().requestClose(m_client.mainWindow()));
  QVERIFY2(WaitUntil([&] { return !m_client.process().isRunning(); }, 15000), m_client.diagnostics());
  QCOMPARE(m_client.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(m_client.process().exitCode(), 0);
  QVERIFY(WaitUntilEnded(helpers, 10000));
}

QTEST_GUILESS_MAIN(BrowserHost)
#include "tst_browser_host.moc"
