// The update check as a user meets it: the real client under a private Xvfb display beside the local
// update service of tools/, which offers a newer release, names the installed one, or is never asked.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "tests/support/client_session.h"
#include "tests/support/page_server.h"
#include "tests/support/wait.h"

using namespace testsupport;

namespace {

const QString kPromptTitle = QStringLiteral("检测到系统升级");
const QString kMainTitle = QStringLiteral("Lumavell1对1");
const QString kNoticeTitle = QStringLiteral("提示");
const QString kNoticeText = QStringLiteral("版本文件丢失，请联系客服解决！");


// What the service reported in --control mode: lines of `prefix` followed by a JSON object
// ("request {...}" for each request received, "answered {...}" for each version reply sent).
QList<QJsonObject> ServiceReports(UpdateService& service, const QByteArray& prefix) {
  QList<QJsonObject> reports;
  for (const QByteArray& line : service.output().split('\n')) {
    if (line.startsWith(prefix)) reports << QJsonDocument::fromJson(line.mid(prefix.size())).object();
  }
  return reports;
}

QList<QJsonObject> ServiceRequests(UpdateService& service) { return ServiceReports(service, "request "); }

}  // namespace

class UpdatePrompt : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanup();

  void offeredReleaseIsDownloadedAndInstalled();
  void installedReleaseShowsNoPrompt();
  void missingVersionFileShowsTheNoticeAndAsksNothing();

 private:
  // A client beside an update service started with `serviceArguments` (--control added), publishing
  // its accessibility tree; startClient() also waits for its start page. False with
  // m_client->error() telling what did not come up.
  bool launchClient(const QStringList& serviceArguments, const QString& version = "1.2.0");
  bool startClient(const QStringList& serviceArguments);
  // The visible window of the client titled `title`; 0 when there is none.
  qulonglong windowTitled(const QString& title);
  // Presses in the main window at (x, y), away from any dialog; the presses the page saw after it.
  int pressesAfterClickingThePage(int x, int y);
  // The objects of `role` in the client's window titled `window`, as a screen reader reads them.
  QList<Accessibility::Object> objectsIn(const QString& window, const QString& role);
  // The version request as the service received it: one POST of the fixed body.
  void verifyOneVersionRequest();
  QByteArray diagnostics() { return m_client->diagnostics() + "\n--- update service\n" + m_client->updateService().output(); }

  PageServer m_pages;
  std::unique_ptr<ClientSession> m_client;
};

void UpdatePrompt::initTestCase() {
  QVERIFY2(m_pages.start(), qPrintable(m_pages.error()));
  m_pages.setPage("/", PressCountingPage());
}

void UpdatePrompt::cleanup() {
  if (m_client) m_client->stop();
  m_client.reset();
}

bool UpdatePrompt::launchClient(const QStringList& serviceArguments, const QString& version) {
  m_client = std::make_unique<ClientSession>();
  // --control: the service reports every request it receives.
  m_client->setUpdateServiceArguments(QStringList{"--control"} + serviceArguments);
  m_client->setAccessibility(true);
  return m_client->launch(m_pages.url("/").toString(), {}, {}, version);
}

bool UpdatePrompt::startClient(const QStringList& serviceArguments) {
  return launchClient(serviceArguments) && m_client->waitUntilReady();
}

qulonglong UpdatePrompt::windowTitled(const QString& title) {
  for (qulonglong window : m_client->windows()) {
    if (m_client->x().title(window) == title) return window;
  }
  return 0;
}

int UpdatePrompt::pressesAfterClickingThePage(int x, int y) {
  DevToolsClient& devtools = m_client->devtools();
  const int before = devtools.evaluateNumber("window.presses");
  if (before < 0)
    return -1;  // the page gave no count: neither "blocked" nor "reached" can be told
  m_client->x().click(x, y);
  // A press that gets through arrives within a few frames. A blocked one leaves no trace to wait
  // for: give it ample time to show.
  WaitUntil([&] { return devtools.evaluateNumber("window.presses") > before; }, 1500);
  const int after = devtools.evaluateNumber("window.presses");
  return after < 0 ? -1 : after - before;
}

QList<Accessibility::Object> UpdatePrompt::objectsIn(const QString& window, const QString& role) {
  QList<Accessibility::Object> found;
  for (const Accessibility::Object& object : m_client->accessibility().objectsIn(window)) {
    if (object.role == role) found << object;
  }
  return found;
}

void UpdatePrompt::verifyOneVersionRequest() {
  QVERIFY2(WaitUntil([&] { return !ServiceRequests(m_client->updateService()).isEmpty(); }, 15000),
           diagnostics());
  const QJsonObject request = ServiceRequests(m_client->updateService()).first();
  QCOMPARE(request.value("method").toString(), QString("POST"));
  QCOMPARE(request.value("path").toString(), QString("/api/client_version"));
  QCOMPARE(request.value("contentType").toString(), QString("application/json"));
  QCOMPARE(request.value("body").toString(), QString(R"({"platform":"WIN"})"));
}

// The service offers 1.2.1 to a client at 1.2.0: the prompt comes up modal over the main window, its
// button counts the download and is dead meanwhile, then runs the installer, and the client ends
// normally. Texts are read from the client's accessibility tree.
void UpdatePrompt::offeredReleaseIsDownloadedAndInstalled() {
  // The prompt is met as soon as it shows: the download starts with it. The installer takes long
  // enough to arrive that the test presses the button while it is still on its way.
  QVERIFY2(launchClient({"--offer-update", "--installer-seconds", "12"}), qPrintable(m_client->error()));
  QVERIFY2(WaitUntil([&] { return windowTitled(kPromptTitle) != 0; }, 30000), diagnostics());
  XInput& x = m_client->x();
  const qulonglong prompt = windowTitled(kPromptTitle);
  const QRect promptRect = x.geometry(prompt);

  // The button sits at the prompt's bottom right, inside the layout's margins.
  const QPoint button = promptRect.bottomRight() - QPoint(11 + 63, 11 + 16);
  const QString installer = m_client->installed().path("ZULsetup.exe");
  const QString marker = m_client->installed().path("ZULsetup.ran");
  const QRegularExpression progress(QStringLiteral("^正在下载：(\\d+)%$"));
  auto buttonCaption = [&] {
    const QList<Accessibility::Object> buttons = objectsIn(kPromptTitle, "push button");
    return buttons.size() == 1 ? buttons.first().name : QString();
  };

  // Pressed while downloading, the button does nothing: the client lives on and counts on, and
  // the press happened during the download since the caption still counts after it.
  QVERIFY2(WaitUntil([&] { return progress.match(buttonCaption()).hasMatch(); }, 10000),
           qPrintable(buttonCaption() + "\n" + diagnostics()));
  QVERIFY(x.click(button.x(), button.y()));
  const QString captionAfterPress = buttonCaption();
  QVERIFY2(progress.match(captionAfterPress).hasMatch(),
           qPrintable("the download ended before the press: " + captionAfterPress));
  QVERIFY2(WaitUntil([&] { return buttonCaption() != captionAfterPress || !m_client->process().isRunning(); }, 15000),
           qPrintable(buttonCaption()));
  QVERIFY2(m_client->process().isRunning(), diagnostics());
  QVERIFY(!QFile::exists(marker));

  // The button counts the download up, disabled, and ends enabled at "立即更新".
  QStringList captions;
  int lastPercent = -1;
  bool ready = false, liveWhileDownloading = false, countsDown = false;
  WaitUntil([&] {
    const QList<Accessibility::Object> buttons = objectsIn(kPromptTitle, "push button");
    if (buttons.size() != 1) return false;
    const Accessibility::Object& b = buttons.first();
    if (captions.isEmpty() || captions.last() != b.name) captions << b.name;
    const QRegularExpressionMatch m = progress.match(b.name);
    if (m.hasMatch()) {
      liveWhileDownloading |= b.enabled;
      countsDown |= m.captured(1).toInt() < lastPercent || m.captured(1).toInt() > 100;
      lastPercent = m.captured(1).toInt();
    }
    ready = b.name == QStringLiteral("立即更新") && b.enabled;
    return ready;
  }, 30000, 100);
  QVERIFY2(ready, qPrintable(captions.join('|') + "\n" + diagnostics()));
  QVERIFY2(lastPercent >= 0 && captions.size() >= 2 && !countsDown, qPrintable(captions.join('|')));
  QVERIFY2(!liveWhileDownloading, qPrintable(captions.join('|')));
  QVERIFY2(m_client->process().isRunning(), diagnostics());
  QVERIFY(!QFile::exists(marker));
  verifyOneVersionRequest();
  if (QTest::currentTestFailed()) return;

  QStringList labels;
  for (const Accessibility::Object& label : objectsIn(kPromptTitle, "label")) labels << label.name;
  QVERIFY2(labels.contains(QStringLiteral("发现新版本:1.2.1")), qPrintable(labels.join('|')));
  QVERIFY2(labels.contains(QStringLiteral("【优化内容】")), qPrintable(labels.join('|')));
  QVERIFY2(labels.contains(QStringLiteral("当前版本号:1.2.0")), qPrintable(labels.join('|')));

  // Over the main window: inside it, above it in the stacking order, and marked modal.
  QVERIFY2(m_client->waitUntilReady(), qPrintable(m_client->error()));
  const qulonglong main = m_client->mainWindow();
  QCOMPARE(x.title(main), kMainTitle);
  const QRect mainRect = x.geometry(main);
  QVERIFY2(mainRect.contains(promptRect), qPrintable(QString("prompt %1,%2 %3x%4").arg(promptRect.x())
                                                        .arg(promptRect.y()).arg(promptRect.width()).arg(promptRect.height())));
  QVERIFY(promptRect.width() >= 418 && promptRect.height() >= 338);
  const QList<qulonglong> stacking = m_client->windows();  // bottom to top
  QVERIFY(stacking.indexOf(prompt) > stacking.indexOf(main));
  QVERIFY2(x.property(prompt, "_NET_WM_STATE").contains("_NET_WM_STATE_MODAL"),
           qPrintable(x.property(prompt, "_NET_WM_STATE")));
  // The main window takes no input while the prompt is up.
  QCOMPARE(pressesAfterClickingThePage(mainRect.left() + 60, mainRect.top() + 60), 0);

  // The installer took its name once it was whole, with its run bit.
  QVERIFY(QFileInfo(installer).isExecutable());
  QFile script(installer);
  QVERIFY(script.open(QIODevice::ReadOnly));
  QVERIFY(script.readLine().startsWith("#!/bin/sh"));
  x.click(button.x(), button.y());
  QVERIFY2(WaitUntil([&] { return !m_client->process().isRunning(); }, 20000), diagnostics());
  QCOMPARE(m_client->process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(m_client->process().exitCode(), 0);
  QVERIFY2(WaitUntil([&] { return QFile::exists(marker); }, 10000), diagnostics());
  QVERIFY2(m_client->installed().shellLog().contains(QStringLiteral("启动更新线程成功！")), diagnostics());
}

// The service names the installed release: no prompt, no error box, and the page takes input.
void UpdatePrompt::installedReleaseShowsNoPrompt() {
  QVERIFY2(startClient({}), qPrintable(m_client->error()));
  verifyOneVersionRequest();
  if (QTest::currentTestFailed()) return;
  QVERIFY2(WaitUntil([&] { return !ServiceReports(m_client->updateService(), "answered ").isEmpty(); }, 15000),
           diagnostics());
  // The client acts on the reply on its main thread, which then takes a press through to the page:
  // a prompt shown for the reply would be modal and take the press.
  const QRect mainRect = m_client->x().geometry(m_client->mainWindow());
  QCOMPARE(pressesAfterClickingThePage(mainRect.left() + 60, mainRect.top() + 60), 1);
  QStringList titles;
  for (qulonglong window : m_client->windows()) titles << m_client->x().title(window);
  QCOMPARE(titles, QStringList{kMainTitle});
  QVERIFY(!QFile::exists(m_client->installed().path("ZULsetup.exe")));
  QCOMPARE(ServiceRequests(m_client->updateService()).size(), 1);
}

// Without Config.db the client says so in a notice box with one Yes button, asks the service
// nothing, and goes on to its page once the box is closed.
void UpdatePrompt::missingVersionFileShowsTheNoticeAndAsksNothing() {
  QVERIFY2(launchClient({}, QString()), qPrintable(m_client->error()));
  QVERIFY2(WaitUntil([&] { return windowTitled(kNoticeTitle) != 0; }, 30000), diagnostics());
  const qulonglong notice = windowTitled(kNoticeTitle);

  // It is the client's only window: the main window comes after it. One Yes button.
  XInput& x = m_client->x();
  QCOMPARE(m_client->windows(), QList<qulonglong>{notice});
  QStringList texts;
  for (const Accessibility::Object& label : objectsIn(kNoticeTitle, "label")) texts << label.name;
  QVERIFY2(texts.contains(kNoticeText), qPrintable(texts.join('|')));
  const QList<Accessibility::Object> buttons = objectsIn(kNoticeTitle, "push button");
  QCOMPARE(buttons.size(), 1);
  QCOMPARE(buttons.first().name, QString("Yes"));
  QVERIFY(x.focus(notice));
  QVERIFY(x.key("Return"));
  QVERIFY2(m_client->waitUntilReady(), qPrintable(m_client->error()));
  QCOMPARE(windowTitled(kNoticeTitle), 0ull);
  QCOMPARE(x.title(m_client->mainWindow()), kMainTitle);
  // No event marks a request that was never sent. The client would post it while building its
  // main window, before the page loaded: give it ample time to reach the service.
  Pause(1500);
  QVERIFY2(ServiceRequests(m_client->updateService()).isEmpty(), m_client->updateService().output());
}

QTEST_GUILESS_MAIN(UpdatePrompt)
#include "tst_update_prompt.moc"
