#include <QApplication>
#include <QDir>
#include <QWebEngineView>
#include <QtTest>

#include "cef/browser_impl.h"
#include "cef/browser_window.h"
#include "cef/cef_app.h"
#include "cef/web_page.h"
#include "tests/cef/page_server.h"

// The runtime against real Chromium: browsers are created, report their pages' events to the
// client, and go away. This executable is also its own Chromium sub-process.

namespace {

// Records what the runtime reports, one line per call.
class RecordingClient : public CefClient,
                        public CefDisplayHandler,
                        public CefLifeSpanHandler,
                        public CefLoadHandler,
                        public CefContextMenuHandler,
                        public CefKeyboardHandler,
                        public CefRequestHandler {
 public:
  enum class CertificateAnswer { Now, Later, Decline };

  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
    titles << QString::fromStdU16String(title.ToString16());
  }
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, const CefString& target_url,
                     const CefString&, cef_window_open_disposition_t disposition, bool, const CefPopupFeatures&,
                     CefWindowInfo&, CefRefPtr<CefClient>&, CefBrowserSettings&, bool*) override {
    popups << QString("%1 %2 %3").arg(browser->GetIdentifier()).arg(disposition).arg(Text(target_url));
    return !allowPopups;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { browsers.push_back(browser); }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override { closed << browser->GetIdentifier(); }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, cef_errorcode_t code, const CefString& text,
                   const CefString& url) override {
    loadErrors << QString("%1 %2 %3").arg(code).arg(Text(text)).arg(Text(url));
    if (code != ERR_ABORTED)
      frame->LoadString("<p id=\"replaced\">replaced</p>", url);
  }
  void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams> params,
                           CefRefPtr<CefMenuModel> model) override {
    menus << QString("%1 %2").arg(params->GetTypeFlags()).arg(model->GetCount());
    model->Clear();
  }
  bool OnPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) override {
    keys << QString("%1 %2").arg(event.type).arg(event.windows_key_code);
    return false;
  }

  bool OnCertificateError(CefRefPtr<CefBrowser>, cef_cert_error_t error, const CefString& url,
                          CefRefPtr<CefSSLInfo>, CefRefPtr<CefRequestCallback> callback) override {
    certificateErrors << QString("%1 %2").arg(error).arg(Text(url));
    switch (certificateAnswer) {
      case CertificateAnswer::Now:
        callback->Continue(true);
        return true;
      case CertificateAnswer::Later:
        pendingCertificate = callback;
        return true;
      case CertificateAnswer::Decline:
        return false;
    }
    return false;
  }

  static QString Text(const CefString& text) { return QString::fromStdU16String(text.ToString16()); }

  bool allowPopups = false;
  CertificateAnswer certificateAnswer = CertificateAnswer::Now;
  CefRefPtr<CefRequestCallback> pendingCertificate;
  std::vector<CefRefPtr<CefBrowser>> browsers;
  QStringList titles, popups, loadErrors, menus, keys, certificateErrors;
  QList<int> closed;

 private:
  IMPLEMENT_REFCOUNTING(RecordingClient);
};

cef_internal::BrowserImpl* Impl(CefRefPtr<CefBrowser> browser) {
  return dynamic_cast<cef_internal::BrowserImpl*>(browser.get());
}

QWebEngineView* ViewOf(CefRefPtr<CefBrowser> browser) {
  return Impl(browser)->window()->findChild<QWebEngineView*>();
}

// The script's result; the text "timed out" when the page did not answer.
QVariant Evaluate(CefRefPtr<CefBrowser> browser, const QString& script) {
  QVariant result;
  bool done = false;
  Impl(browser)->page()->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, 5000))
    return QVariant("timed out");
  return result;
}

// Browser windows on screen as top-level windows (pop-ups and DevTools).
int TopLevelBrowserWindows() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    count += widget->isVisible() && qobject_cast<cef_internal::BrowserWindow*>(widget) != nullptr;
  return count;
}

}  // namespace

class TestBrowserRuntime : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void createdAfterTheCallReturns();
  void loadErrorsCarryNumberAndName();
  void popupsReportDispositionAndTarget_data();
  void popupsReportDispositionAndTarget();
  void allowedPopupBecomesBrowser();
  void keysReachHandlerAfterCrossSiteNavigation();
  void contextMenuOfPage();
  void devToolsAreBrowsersOfTheirOwn();
  void certificateErrorsAskTheHandler_data();
  void certificateErrorsAskTheHandler();
  void mediaCaptureRefusedWithoutTheSwitch_data();
  void mediaCaptureRefusedWithoutTheSwitch();

 private:
  // A browser showing the server's "/" page, once its title has arrived; null on time-out.
  CefRefPtr<CefBrowser> OpenLoadedBrowser();

  PageServer m_server;
  QWidget* m_parent = nullptr;
  CefRefPtr<RecordingClient> m_client;
};

void TestBrowserRuntime::init() {
  m_server.setPage("/", "<html><head><title>Runtime page</title></head><body><p>hello</p></body></html>");
  m_server.setPage("/target", "<html><head><title>Target</title></head><body>target</body></html>");
  m_parent = new QWidget();
  m_parent->resize(640, 480);
  m_parent->show();
  m_client = new RecordingClient();
}

void TestBrowserRuntime::cleanup() {
  delete m_parent;  // the browsers' windows go with it
  m_client = nullptr;
}

CefRefPtr<CefBrowser> TestBrowserRuntime::OpenLoadedBrowser() {
  CefWindowInfo info;
  info.SetAsChild(CefWindowHandle(m_parent->winId()), CefRect(0, 0, 640, 480));
  CefBrowserHost::CreateBrowser(info, m_client.get(), m_server.url("/").toStdU16String(), CefBrowserSettings(),
                                nullptr);
  if (!QTest::qWaitFor([&] { return !m_client->browsers.empty() && m_client->titles.contains("Runtime page"); },
                       10000))
    return nullptr;
  return m_client->browsers.front();
}

// OnAfterCreated comes from the event loop; the browser's window is a native child of the parent,
// and the page's title reaches the display handler.
void TestBrowserRuntime::createdAfterTheCallReturns() {
  CefWindowInfo info;
  info.SetAsChild(CefWindowHandle(m_parent->winId()), CefRect(0, 0, 320, 240));
  QVERIFY(CefBrowserHost::CreateBrowser(info, m_client.get(), m_server.url("/").toStdU16String(),
                                        CefBrowserSettings(), nullptr));
  QVERIFY(m_client->browsers.empty());
  QTRY_COMPARE_WITH_TIMEOUT(int(m_client->browsers.size()), 1, 10000);
  CefRefPtr<CefBrowser> browser = m_client->browsers.front();
  QWidget* window = QWidget::find(WId(browser->GetHost()->GetWindowHandle()));
  QVERIFY(window);
  QCOMPARE(window->parentWidget(), m_parent);
  QCOMPARE(window->size(), QSize(320, 240));
  QTRY_VERIFY_WITH_TIMEOUT(m_client->titles.contains("Runtime page"), 10000);
  QCOMPARE(browser->GetMainFrame()->GetURL().ToString(), m_server.url("/").toStdString());

  browser->GetHost()->CloseBrowser(true);
  QTRY_COMPARE(m_client->closed, QList<int>{browser->GetIdentifier()});
}

// A refused connection is reported with Chromium's number and name; LoadString on the failed
// address replaces the error page while the address stays.
void TestBrowserRuntime::loadErrorsCarryNumberAndName() {
  QTcpServer closedPort;
  QVERIFY(closedPort.listen(QHostAddress::LocalHost, 0));
  const QString failedUrl = QString("http://127.0.0.1:%1/missing").arg(closedPort.serverPort());
  closedPort.close();

  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);
  browser->GetMainFrame()->LoadURL(failedUrl.toStdU16String());

  QTRY_COMPARE_WITH_TIMEOUT(m_client->loadErrors, QStringList{"-102 ERR_CONNECTION_REFUSED " + failedUrl}, 10000);
  QTRY_COMPARE(Evaluate(browser, "document.getElementById('replaced') ? 'yes' : 'no'").toString(), QString("yes"));
  QCOMPARE(Impl(browser)->page()->url().toString(), failedUrl);
  QCOMPARE(Evaluate(browser, "history.length").toInt(), 2);
}

void TestBrowserRuntime::popupsReportDispositionAndTarget_data() {
  QTest::addColumn<QString>("script");
  QTest::addColumn<int>("disposition");
  QTest::newRow("window.open") << "window.open('/target')" << int(WOD_NEW_FOREGROUND_TAB);
  QTest::newRow("window.open with features") << "window.open('/target', 'w', 'width=200,height=100')"
                                             << int(WOD_NEW_POPUP);
}

// A cancelled pop-up makes no browser.
void TestBrowserRuntime::popupsReportDispositionAndTarget() {
  QFETCH(QString, script);
  QFETCH(int, disposition);
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);

  QCOMPARE(Evaluate(browser, script + "; 1").toInt(), 1);

  const QString expected = QString("%1 %2 %3").arg(browser->GetIdentifier()).arg(disposition).arg(m_server.url("/target"));
  QTRY_COMPARE_WITH_TIMEOUT(m_client->popups, QStringList{expected}, 10000);
  // The page the engine made for the pop-up goes once the handler has cancelled it; a browser for
  // it would have been made, window and all, in the same step.
  QTRY_VERIFY_WITH_TIMEOUT(Impl(browser)->page()->findChildren<QWebEnginePage*>().isEmpty(), 10000);
  QCOMPARE(TopLevelBrowserWindows(), 0);
  QCOMPARE(int(m_client->browsers.size()), 1);
}

void TestBrowserRuntime::allowedPopupBecomesBrowser() {
  m_client->allowPopups = true;
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);

  QCOMPARE(Evaluate(browser, "window.open('/target', 'w', 'width=200,height=100'); 1").toInt(), 1);

  QTRY_COMPARE_WITH_TIMEOUT(int(m_client->browsers.size()), 2, 10000);
  CefRefPtr<CefBrowser> popup = m_client->browsers.back();
  QTRY_VERIFY_WITH_TIMEOUT(m_client->titles.contains("Target"), 10000);
  QCOMPARE(popup->GetMainFrame()->GetURL().ToString(), m_server.url("/target").toStdString());
  QWidget* popupWindow = QWidget::find(WId(popup->GetHost()->GetWindowHandle()));
  QVERIFY(popupWindow && popupWindow->isWindow());

  popupWindow->close();
  QTRY_COMPARE(m_client->closed, QList<int>{popup->GetIdentifier()});
}

// Keys typed into the page arrive with Windows key codes, also once a cross-site navigation has
// replaced the view's focus proxy.
void TestBrowserRuntime::keysReachHandlerAfterCrossSiteNavigation() {
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);
  QWebEngineView* view = ViewOf(browser);
  QTRY_VERIFY(view->focusProxy());
  QTest::keyClick(view->focusProxy(), Qt::Key_F12);
  QCOMPARE(m_client->keys, (QStringList{"0 123", "2 123"}));

  m_client->keys.clear();
  m_client->titles.clear();
  QWidget* oldProxy = view->focusProxy();
  browser->GetMainFrame()->LoadURL(m_server.url("/", "localhost").toStdU16String());
  QTRY_VERIFY_WITH_TIMEOUT(m_client->titles.contains("Runtime page"), 10000);
  QTRY_VERIFY(view->focusProxy() && view->focusProxy() != oldProxy);
  QTest::keyClick(view->focusProxy(), Qt::Key_A);
  QCOMPARE(m_client->keys, (QStringList{"0 65", "3 97", "2 65"}));
}

// A right click asks the handler with the page's flags and the default items; a cleared model
// shows nothing.
void TestBrowserRuntime::contextMenuOfPage() {
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);
  QWebEngineView* view = ViewOf(browser);
  QTRY_VERIFY(view->focusProxy());
  QTest::mouseClick(view->focusProxy(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
  QTRY_COMPARE_WITH_TIMEOUT(m_client->menus, QStringList{"1 5"}, 5000);
  QVERIFY(!QApplication::activePopupWidget());
}

void TestBrowserRuntime::devToolsAreBrowsersOfTheirOwn() {
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);
  CefWindowInfo info;
  info.SetAsPopup(browser->GetHost()->GetWindowHandle(), "DevTools");

  browser->GetHost()->ShowDevTools(info, m_client.get(), CefBrowserSettings(), CefPoint());
  QTRY_COMPARE_WITH_TIMEOUT(int(m_client->browsers.size()), 2, 10000);
  QCOMPARE(TopLevelBrowserWindows(), 1);
  // Asking again raises the window; a second one would be on screen when the call returns.
  browser->GetHost()->ShowDevTools(info, m_client.get(), CefBrowserSettings(), CefPoint());
  QCOMPARE(TopLevelBrowserWindows(), 1);
  QCOMPARE(int(m_client->browsers.size()), 2);
  CefRefPtr<CefBrowser> devTools = m_client->browsers.back();
  QTRY_VERIFY_WITH_TIMEOUT(devTools->GetMainFrame()->GetURL().ToString().rfind("devtools://", 0) == 0, 10000);
  QVERIFY(QWidget::find(WId(devTools->GetHost()->GetWindowHandle()))->isWindow());

  browser->GetHost()->CloseDevTools();
  QTRY_COMPARE(m_client->closed, QList<int>{devTools->GetIdentifier()});
}

void TestBrowserRuntime::certificateErrorsAskTheHandler_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("host");
  QTest::addColumn<bool>("loads");
  // Chromium remembers an accepted certificate per host for the session, but not a refused one.
  QTest::newRow("not handled") << int(RecordingClient::CertificateAnswer::Decline) << "127.0.0.1" << false;
  QTest::newRow("continue at once") << int(RecordingClient::CertificateAnswer::Now) << "127.0.0.1" << true;
  QTest::newRow("continue later") << int(RecordingClient::CertificateAnswer::Later) << "localhost" << true;
}

// A self-signed certificate is reported with Chromium's number; Continue(true), now or later,
// loads the page, and a handler that does not take the error leaves the load failed.
void TestBrowserRuntime::certificateErrorsAskTheHandler() {
  QFETCH(int, answer);
  QFETCH(QString, host);
  QFETCH(bool, loads);
  PageServer tlsServer(QStringLiteral(TEST_DATA_DIR "/test_server.crt"), QStringLiteral(TEST_DATA_DIR "/test_server.key"));
  tlsServer.setPage("/secure", "<html><head><title>Secure</title></head><body>secure</body></html>");
  m_client->certificateAnswer = RecordingClient::CertificateAnswer(answer);
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);

  browser->GetMainFrame()->LoadURL(tlsServer.url("/secure", host).toStdU16String());
  QTRY_COMPARE_WITH_TIMEOUT(m_client->certificateErrors,
                            QStringList{QString("%1 %2").arg(int(ERR_CERT_AUTHORITY_INVALID)).arg(tlsServer.url("/secure", host))},
                            10000);
  if (m_client->pendingCertificate) {
    // A load waiting for the answer shows nothing that could be waited for: give a load that
    // went on without it time to show its title.
    QTest::qWait(200);
    QVERIFY(!m_client->titles.contains("Secure"));
    m_client->pendingCertificate->Continue(true);
    m_client->pendingCertificate->Continue(false);  // a second answer changes nothing
  }
  if (loads) {
    QTRY_VERIFY_WITH_TIMEOUT(m_client->titles.contains("Secure"), 10000);
  } else {
    QTRY_VERIFY_WITH_TIMEOUT(!m_client->loadErrors.isEmpty(), 10000);
    QVERIFY(!m_client->titles.contains("Secure"));
  }
}

void TestBrowserRuntime::mediaCaptureRefusedWithoutTheSwitch_data() {
  QTest::addColumn<QString>("request");
  QTest::newRow("screen") << "navigator.mediaDevices.getDisplayMedia({video: true})";
  QTest::newRow("legacy screen source") << "navigator.mediaDevices.getUserMedia({video: {mandatory: {chromeMediaSource: 'screen'}}})";
  QTest::newRow("camera and microphone") << "navigator.mediaDevices.getUserMedia({audio: true, video: true})";
}

// This runtime is started without "enable-media-stream": pages get no capture of any kind.
void TestBrowserRuntime::mediaCaptureRefusedWithoutTheSwitch() {
  QFETCH(QString, request);
  CefRefPtr<CefBrowser> browser = OpenLoadedBrowser();
  QVERIFY(browser);
  Evaluate(browser, "window.outcome = ''; " + request + ".then(s => outcome = 'shared', e => outcome = e.name); 0");
  QTRY_VERIFY_WITH_TIMEOUT(!Evaluate(browser, "outcome").toString().isEmpty(), 10000);
  QCOMPARE(Evaluate(browser, "outcome").toString(), QString("NotAllowedError"));
}

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  CefMainArgs args(argc, argv);
  const int subProcessExit = CefExecuteProcess(args, nullptr, nullptr);
  if (subProcessExit >= 0)
    return subProcessExit;

  // Chromium still writes into its storage while the process ends, so a temporary folder would
  // come back after removal: one fixed folder, emptied at the start of each run.
  QDir storage(QDir::temp().filePath("quillmere-test-browser-runtime"));
  storage.removeRecursively();
  CefSettings settings;
  settings.no_sandbox = 1;
  settings.cache_path = storage.path().toStdString();
  // A camera and microphone for every run, so that only the runtime's refusal can stop a capture.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream");
  CefInitialize(args, settings, nullptr, nullptr);
  TestBrowserRuntime test;
  const int failures = QTest::qExec(&test, argc, argv);
  CefShutdown();
  return failures;
}

#include "tst_browser_runtime.moc"
