/*
 * Drives each SimpleHandler callback with fake CEF objects and checks what the callback did to
 * them. It covers pop-ups redirected into the opener, error pages written into the failed frame,
 * context menus cleared, DevTools opened by a menu command or F12, certificate errors continued,
 * titles set on the native window and the browser list kept in creation order. FakeBrowser and
 * FakeFrame come from fake_browser.h and record loaded URLs, loaded strings and DevTools requests.
 * The fakes defined here record menu clears and callback answers. Each test builds a fresh
 * handler, so no state carries from row to row.
 */
#include <QAtomicInt>
#include <QThread>
#include <QWidget>
#include <QtTest>
#include <atomic>

#include "ceffile/simple_handler.h"
#include "tests/ceffile/fake_browser.h"

namespace {

// Context-menu parameters that report only the given type flags. Coordinates, link, selection and
// editability are fixed, so each row varies nothing but the flags.
class FakeParams : public CefContextMenuParams {
 public:
  explicit FakeParams(int flags) : m_flags(flags) {}
  int GetXCoord() override { return 0; }
  int GetYCoord() override { return 0; }
  int GetTypeFlags() override { return m_flags; }
  CefString GetLinkUrl() override { return CefString(); }
  CefString GetSelectionText() override { return CefString(); }
  bool IsEditable() override { return false; }

 private:
  const int m_flags;
  IMPLEMENT_REFCOUNTING(FakeParams);
};

// Menu model holding a list of command ids that starts at MENU_ID_BACK and stores a separator as
// id 0. clearCalls counts Clear, so a test can tell a cleared menu from one that was already
// empty.
class FakeMenu : public CefMenuModel {
 public:
  explicit FakeMenu(int items) {
    for (int i = 0; i < items; ++i)
      m_ids.push_back(MENU_ID_BACK + i);
  }
  int GetCount() override { return int(m_ids.size()); }
  bool Clear() override {
    ++clearCalls;
    m_ids.clear();
    return true;
  }
  bool AddItem(int command_id, const CefString&) override {
    m_ids.push_back(command_id);
    return true;
  }
  bool AddSeparator() override { return AddItem(0, CefString()); }
  // at() throws on an index outside the list, so a handler that reads past GetCount fails the test
  // loudly.
  int GetCommandIdAt(int index) override { return m_ids.at(size_t(index)); }
  CefString GetLabelAt(int) override { return CefString(); }

  int clearCalls = 0;

 private:
  std::vector<int> m_ids;
  IMPLEMENT_REFCOUNTING(FakeMenu);
};

// Records every answer the handler gives, in order, so a test can tell a single Continue(true)
// from a denial, a cancel or repeated answers.
class FakeCallback : public CefRequestCallback {
 public:
  void Continue(bool allow) override { answers << (allow ? "continue" : "deny"); }
  void Cancel() override { answers << "cancel"; }
  QStringList answers;

 private:
  IMPLEMENT_REFCOUNTING(FakeCallback);
};

// Reduces a browser list to its identifiers so that QCOMPARE prints the order of the whole list
// when it fails.
QList<int> Ids(const SimpleHandler::BrowserList& list) {
  QList<int> ids;
  for (const CefRefPtr<CefBrowser>& browser : list)
    ids << browser->GetIdentifier();
  return ids;
}

}  // namespace

class TestSimpleHandler : public QObject {
  Q_OBJECT

 private slots:
  void popupOpensInPlace_data();
  void popupOpensInPlace();
  void loadErrorShowsPage_data();
  void loadErrorShowsPage();
  void contextMenuCleared_data();
  void contextMenuCleared();
  void contextMenuCommands_data();
  void contextMenuCommands();
  void keyEvents_data();
  void keyEvents();
  void devToolsWindowOwnedByBrowser();
  void certificateErrorsContinue_data();
  void certificateErrorsContinue();
  void titleGoesToBrowserWindow();
  void browserListOrder_data();
  void browserListOrder();
  void listCopiesSurviveConcurrentChanges();
};

void TestSimpleHandler::popupOpensInPlace_data() {
  QTest::addColumn<int>("disposition");
  QTest::addColumn<bool>("opensInPlace");
  QTest::newRow("unknown") << int(WOD_UNKNOWN) << false;
  QTest::newRow("current tab") << int(WOD_CURRENT_TAB) << false;
  QTest::newRow("singleton tab") << int(WOD_SINGLETON_TAB) << false;
  // The four rows that expect a redirect are the dispositions naming a new tab, pop-up or window.
  QTest::newRow("new foreground tab") << int(WOD_NEW_FOREGROUND_TAB) << true;
  QTest::newRow("new background tab") << int(WOD_NEW_BACKGROUND_TAB) << true;
  QTest::newRow("new popup") << int(WOD_NEW_POPUP) << true;
  QTest::newRow("new window") << int(WOD_NEW_WINDOW) << true;
  QTest::newRow("save to disk") << int(WOD_SAVE_TO_DISK) << false;
  QTest::newRow("off the record") << int(WOD_OFF_THE_RECORD) << false;
  QTest::newRow("ignore action") << int(WOD_IGNORE_ACTION) << false;
}

// The opener's main frame loads the target, whatever frame asked; the pop-up itself is cancelled.
// Other dispositions are left to the runtime untouched.
void TestSimpleHandler::popupOpensInPlace() {
  QFETCH(int, disposition);
  QFETCH(bool, opensInPlace);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> opener = new FakeBrowser(1);
  CefRefPtr<FakeFrame> subFrame = new FakeFrame();
  CefWindowInfo windowInfo;
  // A marker value: the check after the call reads it back to show that windowInfo was left
  // unchanged.
  windowInfo.parent_window = 77;
  CefRefPtr<CefClient> client;
  CefBrowserSettings settings;
  bool noScriptAccess = false;

  const bool cancelled = handler->OnBeforePopup(opener.get(), subFrame.get(), "http://127.0.0.1:8000/target?x=1",
                                                "named", cef_window_open_disposition_t(disposition), true,
                                                CefPopupFeatures(), windowInfo, client, settings, &noScriptAccess);

  // OnBeforePopup returns true to cancel the pop-up. A cancelled pop-up must come with exactly one
  // load of the unchanged URL, query string included.
  QCOMPARE(cancelled, opensInPlace);
  QCOMPARE(opener->frame->loadedUrls,
           opensInPlace ? QStringList{"http://127.0.0.1:8000/target?x=1"} : QStringList());
  QVERIFY(subFrame->loadedUrls.isEmpty());
  QCOMPARE(windowInfo.parent_window, CefWindowHandle(77));
  // client, noScriptAccess and the browser list stay untouched in every row, so no pop-up browser
  // is prepared or registered.
  QVERIFY(!client);
  QVERIFY(!noScriptAccess);
  QVERIFY(handler->GetBrowserList().empty());
}

void TestSimpleHandler::loadErrorShowsPage_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("page");  // empty: the frame is left alone
  // Whole pages are compared: the page is what the user reads, and a lost escape shows only in
  // the exact text.

  QTest::newRow("aborted") << -3 << "ERR_ABORTED" << "http://127.0.0.1:8000/" << "";
  // The aborted row above, with code -3, expects no page at all. The other rows expect one fixed
  // template holding the URL, the error text and the code in parentheses.
  QTest::newRow("name not resolved")
      << -105 << "ERR_NAME_NOT_RESOLVED" << "http://nonexistent.invalid/"
      << "<html><body bgcolor=\"white\"><h2>Failed to load URL http://nonexistent.invalid/ with error "
         "ERR_NAME_NOT_RESOLVED (-105).</h2></body></html>";
  QTest::newRow("connection refused")
      << -102 << "ERR_CONNECTION_REFUSED" << "http://127.0.0.1:9/"
      << "<html><body bgcolor=\"white\"><h2>Failed to load URL http://127.0.0.1:9/ with error "
         "ERR_CONNECTION_REFUSED (-102).</h2></body></html>";
  // Each of < > & " and ' becomes its entity in both the URL and the error text. The code is
  // printed as a number and needs no escaping.
  QTest::newRow("markup in address and text is escaped")
      << -2 << "<b>\"bad\"</b> & 'worse'" << "http://127.0.0.1/a?x=<script>&y=\"'"
      << "<html><body bgcolor=\"white\"><h2>Failed to load URL http://127.0.0.1/a?x=&lt;script&gt;&amp;y=&quot;&#39; "
         "with error &lt;b&gt;&quot;bad&quot;&lt;/b&gt; &amp; &#39;worse&#39; (-2).</h2></body></html>";
  // loadedStrings holds std::string and is read back with fromStdString as UTF-8, so a page built
  // in any other encoding would not compare equal.
  QTest::newRow("non-ASCII text stays UTF-8")
      << -6 << "文件不存在" << "file:///tmp/缺少.html"
      << "<html><body bgcolor=\"white\"><h2>Failed to load URL file:///tmp/缺少.html with error "
         "文件不存在 (-6).</h2></body></html>";
}

// The page goes into the frame that failed, under the failed address.
void TestSimpleHandler::loadErrorShowsPage() {
  QFETCH(int, code);
  QFETCH(QString, text);
  QFETCH(QString, url);
  QFETCH(QString, page);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
  CefRefPtr<FakeFrame> failedFrame = new FakeFrame();

  handler->OnLoadError(browser.get(), failedFrame.get(), cef_errorcode_t(code), text.toStdU16String(),
                       url.toStdU16String());

  // Neither the browser's main frame nor a URL navigation of the failed frame may be used for the
  // error page.
  QVERIFY(browser->frame->loadedStrings.empty());
  QVERIFY(failedFrame->loadedUrls.isEmpty());
  if (page.isEmpty()) {
    QVERIFY(failedFrame->loadedStrings.empty());
    return;
  }
  // Exactly one string load is expected: .first is the HTML and .second the address it is shown
  // under.
  QCOMPARE(int(failedFrame->loadedStrings.size()), 1);
  QCOMPARE(QString::fromStdString(failedFrame->loadedStrings[0].first), page);
  QCOMPARE(QString::fromStdString(failedFrame->loadedStrings[0].second), url);
}

void TestSimpleHandler::contextMenuCleared_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<int>("items");
  QTest::addColumn<bool>("cleared");
  QTest::newRow("page") << int(CM_TYPEFLAG_PAGE) << 5 << true;
  QTest::newRow("frame") << int(CM_TYPEFLAG_FRAME) << 5 << true;
  QTest::newRow("page and frame") << int(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME) << 5 << true;
  // A row carrying the page or frame flag is cleared even when link or editable flags come with
  // it. Link, selection or media alone is not cleared.
  QTest::newRow("link on a page") << int(CM_TYPEFLAG_PAGE | CM_TYPEFLAG_LINK) << 3 << true;
  QTest::newRow("editable in a frame") << int(CM_TYPEFLAG_FRAME | CM_TYPEFLAG_EDITABLE) << 8 << true;
  QTest::newRow("link alone") << int(CM_TYPEFLAG_LINK) << 3 << false;
  QTest::newRow("selection alone") << int(CM_TYPEFLAG_SELECTION) << 1 << false;
  QTest::newRow("media alone") << int(CM_TYPEFLAG_MEDIA) << 4 << false;
  QTest::newRow("no flags") << int(CM_TYPEFLAG_NONE) << 2 << false;
  // A page menu with no items expects clearCalls of 0: Clear is skipped when there is nothing to
  // remove.
  QTest::newRow("empty page menu") << int(CM_TYPEFLAG_PAGE) << 0 << false;
}

// Menus of pages and frames lose every item; others keep theirs. Nothing is ever added.
void TestSimpleHandler::contextMenuCleared() {
  QFETCH(int, flags);
  QFETCH(int, items);
  QFETCH(bool, cleared);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
  CefRefPtr<FakeMenu> menu = new FakeMenu(items);

  handler->OnBeforeContextMenu(browser.get(), browser->frame.get(), new FakeParams(flags), menu.get());

  QCOMPARE(menu->clearCalls, cleared ? 1 : 0);
  QCOMPARE(menu->GetCount(), cleared ? 0 : items);
}

void TestSimpleHandler::contextMenuCommands_data() {
  QTest::addColumn<int>("command");
  QTest::addColumn<bool>("opensDevTools");
  // Only MENU_ID_USER_FIRST opens DevTools; the next user id does not, so the exact id is matched
  // rather than the user range.
  QTest::newRow("DevTools command") << int(MENU_ID_USER_FIRST) << true;
  QTest::newRow("next user command") << int(MENU_ID_USER_FIRST) + 1 << false;
  QTest::newRow("back") << int(MENU_ID_BACK) << false;
  QTest::newRow("copy") << int(MENU_ID_COPY) << false;
  QTest::newRow("view source") << int(MENU_ID_VIEW_SOURCE) << false;
}

// Every command is reported as handled, so no default action runs.
void TestSimpleHandler::contextMenuCommands() {
  QFETCH(int, command);
  QFETCH(bool, opensDevTools);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  // The second FakeBrowser argument is the browser's native window handle, which
  // devToolsWindowOwnedByBrowser shows becoming the DevTools parent.
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1, 42);

  QVERIFY(handler->OnContextMenuCommand(browser.get(), browser->frame.get(), new FakeParams(CM_TYPEFLAG_LINK),
                                        command, 0));
  // devTools holds one entry per DevTools request made through the fake, so the count is 1 only
  // for the DevTools command.
  QCOMPARE(int(browser->devTools.size()), opensDevTools ? 1 : 0);
}

void TestSimpleHandler::keyEvents_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<int>("keyCode");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("opensDevTools");
  QTest::newRow("F12 down") << int(KEYEVENT_RAWKEYDOWN) << 123 << 0 << true;
  QTest::newRow("shift F12 down") << int(KEYEVENT_RAWKEYDOWN) << 123 << int(EVENTFLAG_SHIFT_DOWN) << true;
  // Modifiers make no difference: the shifted and ctrl+alt rows open DevTools just as the bare key
  // does.
  QTest::newRow("ctrl alt F12 down")
      << int(KEYEVENT_RAWKEYDOWN) << 123 << int(EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN) << true;
  // Only the raw key-down type counts. Key-up, the plain key-down and char events with the same
  // code do nothing, and neither do other codes.
  QTest::newRow("F12 up") << int(KEYEVENT_KEYUP) << 123 << 0 << false;
  QTest::newRow("F12 as keydown") << int(KEYEVENT_KEYDOWN) << 123 << 0 << false;
  QTest::newRow("F12 as char") << int(KEYEVENT_CHAR) << 123 << 0 << false;
  QTest::newRow("F11 down") << int(KEYEVENT_RAWKEYDOWN) << 122 << 0 << false;
  QTest::newRow("typed {") << int(KEYEVENT_CHAR) << 0x7B << 0 << false;
  QTest::newRow("A down") << int(KEYEVENT_RAWKEYDOWN) << 0x41 << 0 << false;
}

// Only a raw key-down of F12 opens DevTools; no key is ever swallowed or marked as a shortcut.
void TestSimpleHandler::keyEvents() {
  QFETCH(int, type);
  QFETCH(int, keyCode);
  QFETCH(int, modifiers);
  QFETCH(bool, opensDevTools);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1, 42);
  CefKeyEvent event;
  event.type = cef_key_event_type_t(type);
  event.windows_key_code = keyCode;
  event.modifiers = std::uint32_t(modifiers);
  // character is set from the key code as well, so the rows hold whichever field the handler
  // reads.
  event.character = char16_t(keyCode);

  bool isShortcut = false;
  // OnPreKeyEvent returning false with isShortcut still false lets the event go on, and OnKeyEvent
  // returning false leaves it to default handling.
  QVERIFY(!handler->OnPreKeyEvent(browser.get(), event, nullptr, &isShortcut));
  QVERIFY(!isShortcut);
  QVERIFY(!handler->OnKeyEvent(browser.get(), event, nullptr));
  QCOMPARE(int(browser->devTools.size()), opensDevTools ? 1 : 0);
}

// DevTools open as a pop-up owned by the inspected browser's window, with this handler as client,
// so the DevTools browser reports to the same handler.
void TestSimpleHandler::devToolsWindowOwnedByBrowser() {
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1, 4242);

  handler->OpenDevTools(browser.get());

  QCOMPARE(int(browser->devTools.size()), 1);
  const ShownDevTools& shown = browser->devTools[0];
  // The DevTools window is not a child window, yet its parent_window is the handle passed as
  // FakeBrowser's second argument.
  QVERIFY(!shown.windowInfo.child);
  QCOMPARE(shown.windowInfo.parent_window, CefWindowHandle(4242));
  QCOMPARE(shown.windowInfo.window_name.ToString(), std::string("DevTools"));
  QVERIFY(shown.client.get() == static_cast<CefClient*>(handler.get()));
  QCOMPARE(shown.inspectAt.x, 0);
  QCOMPARE(shown.inspectAt.y, 0);
}

void TestSimpleHandler::certificateErrorsContinue_data() {
  QTest::addColumn<int>("error");
  QTest::addColumn<QString>("url");
  // The codes after ERR_CERT_AUTHORITY_INVALID are written as numbers, as their row names say. The
  // scheme varies too, wss included, and every row expects the same answer.
  QTest::newRow("authority invalid") << int(ERR_CERT_AUTHORITY_INVALID) << "https://127.0.0.1:8443/";
  QTest::newRow("name mismatch") << -200 << "https://localhost:8443/page";
  QTest::newRow("expired") << -201 << "https://127.0.0.1/";
  QTest::newRow("revoked") << -206 << "wss://127.0.0.1/socket";
}

void TestSimpleHandler::certificateErrorsContinue() {
  QFETCH(int, error);
  QFETCH(QString, url);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
  CefRefPtr<FakeCallback> callback = new FakeCallback();

  // ssl_info is null. Returning true means the handler answers through the callback, and it must
  // do so exactly once.
  QVERIFY(handler->OnCertificateError(browser.get(), error, url.toStdU16String(), nullptr, callback.get()));
  QCOMPARE(callback->answers, QStringList{"continue"});
}

// The page title becomes the text of the browser's own window.
void TestSimpleHandler::titleGoesToBrowserWindow() {
  // winId() creates the native window, and its handle is the only link the handler gets to this
  // widget.
  QWidget window;
  window.setWindowTitle("before");
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  CefRefPtr<FakeBrowser> browser = new FakeBrowser(1, CefWindowHandle(window.winId()));

  // The title mixes ASCII with Chinese text, which must arrive unchanged.
  handler->OnTitleChange(browser.get(), std::u16string(u"DevTools - 页面"));

  QCOMPARE(window.windowTitle(), QString::fromUtf16(u"DevTools - 页面"));
}

void TestSimpleHandler::browserListOrder_data() {
  QTest::addColumn<QList<int>>("created");
  QTest::addColumn<QList<int>>("closed");
  QTest::addColumn<QList<int>>("expected");
  QTest::newRow("main only") << QList<int>{1} << QList<int>{} << QList<int>{1};
  QTest::newRow("main then DevTools") << QList<int>{1, 2} << QList<int>{} << QList<int>{1, 2};
  QTest::newRow("DevTools closed") << QList<int>{1, 2} << QList<int>{2} << QList<int>{1};
  QTest::newRow("main closed first") << QList<int>{1, 2} << QList<int>{1} << QList<int>{2};
  QTest::newRow("middle closed") << QList<int>{1, 2, 3} << QList<int>{2} << QList<int>{1, 3};
  // Closing an id that was never created changes nothing. A second close of the same id finds no
  // entry left to remove.
  QTest::newRow("unknown browser closed") << QList<int>{1, 2} << QList<int>{9} << QList<int>{1, 2};
  QTest::newRow("closed twice") << QList<int>{1, 2} << QList<int>{2, 2} << QList<int>{1};
  QTest::newRow("all closed") << QList<int>{1, 2, 3} << QList<int>{3, 1, 2} << QList<int>{};
  // A close on an empty list leaves it empty without failing.
  QTest::newRow("close before any") << QList<int>{} << QList<int>{1} << QList<int>{};
}

// Creation order is kept; a close removes only that browser's entry, matched by IsSame.
void TestSimpleHandler::browserListOrder() {
  QFETCH(QList<int>, created);
  QFETCH(QList<int>, closed);
  QFETCH(QList<int>, expected);
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  for (int id : created)
    handler->OnAfterCreated(new FakeBrowser(id));
  for (int id : closed) {
    // DoClose returns false on every close, which lets the close go on as usual.
    QVERIFY(!handler->DoClose(new FakeBrowser(id)));
    handler->OnBeforeClose(new FakeBrowser(id));  // another object for the same browser
  }
  QCOMPARE(Ids(handler->GetBrowserList()), expected);
}

// Copies taken on other threads while the UI thread adds and removes browsers are always whole:
// browsers in creation order, none null, the main browser first, no more than were open.
void TestSimpleHandler::listCopiesSurviveConcurrentChanges() {
  // kOpen browsers stay open throughout. Readers accept one more or one fewer because a copy may
  // fall between the add and the remove of one step.
  constexpr int kOpen = 200;
  CefRefPtr<SimpleHandler> handler = new SimpleHandler();
  for (int id = 1; id <= kOpen; ++id)
    handler->OnAfterCreated(new FakeBrowser(id));
  std::atomic<bool> stop{false};
  QAtomicInt badCopies = 0;
  QAtomicInt copies = 0;
  QList<QThread*> readers;
  for (int i = 0; i < 2; ++i) {
    // Each reader copies the list by value and checks only its copy. A copy torn mid-change shows
    // as a null entry, ids out of order or a wrong size.
    readers << QThread::create([&] {
      while (!stop) {
        const SimpleHandler::BrowserList list = handler->GetBrowserList();
        QList<int> ids;
        for (const CefRefPtr<CefBrowser>& browser : list)
          ids << (browser ? browser->GetIdentifier() : 0);
        // Ids are created in ascending order and the oldest one after the main browser is removed
        // at each step, so a copy that keeps creation order is always sorted.
        if (ids.size() < kOpen - 1 || ids.size() > kOpen + 1 || ids.first() != 1 ||
            !std::is_sorted(ids.begin(), ids.end()) || ids.contains(0))
          badCopies.ref();
        copies.ref();
      }
    });
    readers.last()->start();
  }
  // Open one, close the oldest but the main browser: the list keeps its length.
  QList<int> open;
  for (int id = 2; id <= kOpen; ++id)
    open << id;
  // 199,999 add-and-remove steps give the readers time to overlap many changes.
  for (int id = kOpen + 1; id < kOpen + 200000; ++id) {
    handler->OnAfterCreated(new FakeBrowser(id));
    // takeFirst yields the oldest open id after the main browser, which is never closed, so id 1
    // stays first.
    handler->OnBeforeClose(new FakeBrowser(open.takeFirst()));
    open << id;
  }
  // Readers check stop only between copies, so wait() returns once each has finished its current
  // pass.
  stop = true;
  for (QThread* reader : readers) {
    reader->wait();
    delete reader;
  }
  // Requiring copies above zero rules out readers that never ran, which would make zero bad copies
  // meaningless.
  QCOMPARE(badCopies.loadRelaxed(), 0);
  QVERIFY(copies.loadRelaxed() > 0);
  // After the loop the list is back to kOpen entries, with the main browser still first.
  QCOMPARE(int(handler->GetBrowserList().size()), kOpen);
  QCOMPARE(handler->GetBrowserList().front()->GetIdentifier(), 1);
}

QTEST_MAIN(TestSimpleHandler)
#include "tst_simple_handler.moc"
