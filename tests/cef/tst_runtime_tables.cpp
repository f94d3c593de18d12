/*
 * Table-driven Qt tests check three lookups in cef_internal: netErrorCode turns an error name into
 * an integer, windowsKeyCode turns a Qt key and a keypad flag into a Windows virtual key code, and
 * toCefKeyEvents turns one QKeyEvent into an ordered list of CefKeyEvent records. Each check pairs
 * a _data slot that fills rows with a slot that fetches one row and compares, and QtTest runs that
 * slot once per row. The suite runs without a GUI application object.
 */
#include <QKeyEvent>
#include <QtTest>

#include "cef/key_codes.h"
#include "cef/net_error_codes.h"

class TestRuntimeTables : public QObject {
  Q_OBJECT

 private slots:
  void netErrorCodes_data();
  void netErrorCodes();
  void windowsKeyCodes_data();
  void windowsKeyCodes();
  void keyEvents_data();
  void keyEvents();
};

// Rows pair a name with the integer netErrorCode must return; the lower-case row shows that
// matching depends on upper case.
void TestRuntimeTables::netErrorCodes_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("code");
  QTest::newRow("aborted") << "ERR_ABORTED" << -3;
  QTest::newRow("name not resolved") << "ERR_NAME_NOT_RESOLVED" << -105;
  QTest::newRow("connection refused") << "ERR_CONNECTION_REFUSED" << -102;
  QTest::newRow("internet disconnected") << "ERR_INTERNET_DISCONNECTED" << -106;
  QTest::newRow("unsafe port") << "ERR_UNSAFE_PORT" << -312;
  QTest::newRow("timed out") << "ERR_CONNECTION_TIMED_OUT" << -118;
  QTest::newRow("empty response") << "ERR_EMPTY_RESPONSE" << -324;
  QTest::newRow("cert authority") << "ERR_CERT_AUTHORITY_INVALID" << -202;
  QTest::newRow("file not found") << "ERR_FILE_NOT_FOUND" << -6;
  QTest::newRow("http response code failure") << "ERR_HTTP_RESPONSE_CODE_FAILURE" << -379;
  // Leading blanks, a trailing newline and a "net::" prefix are stripped before lookup, so this
  // still resolves to -101.
  QTest::newRow("net:: prefix and blanks") << " net::ERR_CONNECTION_RESET\n" << -101;
  // Any name not in the table, including lower case and the empty string, falls back to -2 rather
  // than failing.
  QTest::newRow("unknown name") << "ERR_SOMETHING_NEW" << -2;
  QTest::newRow("lower case is unknown") << "err_aborted" << -2;
  QTest::newRow("empty") << "" << -2;
}

void TestRuntimeTables::netErrorCodes() {
  QFETCH(QString, name);
  QFETCH(int, code);
  QCOMPARE(int(cef_internal::netErrorCode(name)), code);
}

// Rows give the expected Windows virtual key code for a Qt key, and the keypad column shows where
// the keypad changes it; a key missing from the table yields 0.
void TestRuntimeTables::windowsKeyCodes_data() {
  QTest::addColumn<int>("qtKey");
  QTest::addColumn<bool>("keypad");
  QTest::addColumn<int>("code");
  // Function keys run on from 0x70, so F12 is 0x70 + 11 = 0x7B = 123 and F24 is 0x70 + 23 = 0x87.
  QTest::newRow("F12") << int(Qt::Key_F12) << false << 123;
  QTest::newRow("F1") << int(Qt::Key_F1) << false << 0x70;
  QTest::newRow("F24") << int(Qt::Key_F24) << false << 0x87;
  QTest::newRow("A") << int(Qt::Key_A) << false << 0x41;
  QTest::newRow("Z") << int(Qt::Key_Z) << false << 0x5A;
  QTest::newRow("0") << int(Qt::Key_0) << false << 0x30;
  // The keypad flag moves digits to their own block: 0 gives 0x60 instead of 0x30, and 9 gives
  // 0x69.
  QTest::newRow("keypad 0") << int(Qt::Key_0) << true << 0x60;
  QTest::newRow("keypad 9") << int(Qt::Key_9) << true << 0x69;
  // Plus also depends on the flag (0x6B on the keypad, 0xBB otherwise), while keypad Enter and
  // Return both end at 0x0D.
  QTest::newRow("keypad plus") << int(Qt::Key_Plus) << true << 0x6B;
  QTest::newRow("plus") << int(Qt::Key_Plus) << false << 0xBB;
  QTest::newRow("keypad enter") << int(Qt::Key_Enter) << true << 0x0D;
  QTest::newRow("return") << int(Qt::Key_Return) << false << 0x0D;
  QTest::newRow("escape") << int(Qt::Key_Escape) << false << 0x1B;
  QTest::newRow("left") << int(Qt::Key_Left) << false << 0x25;
  QTest::newRow("shift") << int(Qt::Key_Shift) << false << 0x10;
  QTest::newRow("brace left") << int(Qt::Key_BraceLeft) << false << 0xDB;
  QTest::newRow("unknown") << int(Qt::Key_LaunchMail) << false << 0;
}

void TestRuntimeTables::windowsKeyCodes() {
  QFETCH(int, qtKey);
  QFETCH(bool, keypad);
  QFETCH(int, code);
  QCOMPARE(cef_internal::windowsKeyCode(qtKey, keypad), code);
}

// Each row builds one Qt key event and lists the event types expected from it in order, the
// windows_key_code of the non-character events and the modifier flags that every event must carry.
void TestRuntimeTables::keyEvents_data() {
  QTest::addColumn<int>("eventType");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("autoRepeat");
  QTest::addColumn<QList<int>>("types");
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("flags");
  const QList<int> down{KEYEVENT_RAWKEYDOWN};
  const QList<int> downAndChar{KEYEVENT_RAWKEYDOWN, KEYEVENT_CHAR};
  QTest::newRow("F12 press") << int(QEvent::KeyPress) << int(Qt::Key_F12) << 0 << "" << false << down << 123 << 0;
  QTest::newRow("F12 release") << int(QEvent::KeyRelease) << int(Qt::Key_F12) << 0 << "" << false
                               << QList<int>{KEYEVENT_KEYUP} << 123 << 0;
  // An auto-repeated release produces no events, while an auto-repeated press (next row) still
  // produces its key-down.
  QTest::newRow("F12 auto-repeat release") << int(QEvent::KeyRelease) << int(Qt::Key_F12) << 0 << "" << true
                                           << QList<int>{} << 0 << 0;
  QTest::newRow("F12 auto-repeat press") << int(QEvent::KeyPress) << int(Qt::Key_F12) << 0 << "" << true << down
                                         << 123 << 0;
  QTest::newRow("shift ctrl F12") << int(QEvent::KeyPress) << int(Qt::Key_F12)
                                  << int(Qt::ShiftModifier | Qt::ControlModifier) << "" << false << down << 123
                                  << int(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN);
  // The character '{' has code point 0x7B, the same as F12's 123, so this row checks that the
  // key-down takes 0xDB from the key table and only the character event uses the code point.
  QTest::newRow("typed { is not F12") << int(QEvent::KeyPress) << int(Qt::Key_BraceLeft) << int(Qt::ShiftModifier)
                                      << "{" << false << downAndChar << 0xDB << int(EVENTFLAG_SHIFT_DOWN);
  QTest::newRow("typed a") << int(QEvent::KeyPress) << int(Qt::Key_A) << 0 << "a" << false << downAndChar << 0x41
                           << 0;
  QTest::newRow("alt meta x") << int(QEvent::KeyPress) << int(Qt::Key_X) << int(Qt::AltModifier | Qt::MetaModifier)
                              << "" << false << down << 0x58
                              << int(EVENTFLAG_ALT_DOWN | EVENTFLAG_COMMAND_DOWN);
  // With the keypad modifier, Key_5 maps to 0x60 + 5 = 0x65 and the flags gain
  // EVENTFLAG_IS_KEY_PAD, just as Alt and Meta above map to ALT and COMMAND.
  QTest::newRow("keypad 5") << int(QEvent::KeyPress) << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5" << false
                            << downAndChar << 0x65 << int(EVENTFLAG_IS_KEY_PAD);
  // Typing a carriage return yields only the key-down, with no character event, even though the
  // text is not empty.
  QTest::newRow("return types no char") << int(QEvent::KeyPress) << int(Qt::Key_Return) << 0 << "\r" << false
                                        << down << 0x0D << 0;
}

// A press gives a raw key-down (and a character event, coded by its character, when it types one),
// a release a key-up.
void TestRuntimeTables::keyEvents() {
  QFETCH(int, eventType);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, text);
  QFETCH(bool, autoRepeat);
  QFETCH(QList<int>, types);
  QFETCH(int, code);
  QFETCH(int, flags);
  const QKeyEvent event(QEvent::Type(eventType), key, Qt::KeyboardModifiers(modifiers), text, autoRepeat);

  const std::vector<CefKeyEvent> events = cef_internal::toCefKeyEvents(event);

  QList<int> gotTypes;
  for (const CefKeyEvent& e : events) {
    gotTypes << int(e.type);
    // Flags are checked on every event, so a character event must repeat the flags of its
    // key-down.
    QCOMPARE(int(e.modifiers), flags);
    if (e.type == KEYEVENT_CHAR) {
      QCOMPARE(QChar(e.character), text.at(0));
      // A character event's key code is the character's own code point, so 'a' gives 0x61 while
      // its key-down carries 0x41.
      QCOMPARE(e.windows_key_code, int(text.at(0).unicode()));
    } else {
      QCOMPARE(e.windows_key_code, code);
    }
  }
  QCOMPARE(gotTypes, types);
}

QTEST_GUILESS_MAIN(TestRuntimeTables)
#include "tst_runtime_tables.moc"
