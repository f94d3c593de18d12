/*
 * Data-driven checks of IsNewerVersion(installed, offered): each row of isNewer_data gives two
 * version strings and whether the offered one must count as newer, and isNewer runs once per row.
 * The rows require numeric, dot-separated comparison of any length with missing parts read as
 * zero. Once either side holds text, they fall back to plain, case-sensitive string order.
 */
#include <QtTest>

#include "update/version_order.h"

// Which offered versions count as newer than the installed one.
class TestVersionOrder : public QObject {
  Q_OBJECT

 private slots:
  void isNewer_data();
  void isNewer();
};

void TestVersionOrder::isNewer_data() {
  QTest::addColumn<QString>("installed");
  QTest::addColumn<QString>("offered");
  QTest::addColumn<bool>("newer");

  QTest::newRow("next minor") << "1.2.0" << "1.3.0" << true;
  QTest::newRow("equal") << "1.2.0" << "1.2.0" << false;
  QTest::newRow("older") << "1.3.0" << "1.2.0" << false;
  QTest::newRow("two-digit component is newer") << "1.2.9" << "1.2.10" << true;
  QTest::newRow("two-digit component installed") << "1.2.10" << "1.2.9" << false;
  QTest::newRow("10 after 9 in the first place") << "9.0" << "10.0" << true;
  QTest::newRow("missing component is zero") << "1.2" << "1.2.0" << false;
  QTest::newRow("missing component, newer") << "1.2" << "1.2.1" << true;
  QTest::newRow("extra zero installed") << "1.2.0" << "1.2" << false;
  QTest::newRow("leading zeros are numbers") << "1.02" << "1.10" << true;
  QTest::newRow("leading zeros, equal") << "1.002" << "1.2" << false;
  QTest::newRow("beyond 32 bits, older offered") << "88888888888880" << "88188" << false;
  QTest::newRow("beyond 32 bits, newer offered") << "88188" << "88888888888880" << true;
  // These rows expect exact answers on numbers too long for any 64-bit integer, so a difference in
  // only the last digit must still count.
  QTest::newRow("beyond 64 bits, last digit") << "1.123456789012345678901234567890"
                                              << "1.123456789012345678901234567891" << true;
  QTest::newRow("beyond 64 bits, equal") << "99999999999999999999999" << "99999999999999999999999"
                                         << false;
  QTest::newRow("beyond 64 bits, more digits") << "9999999999999999999999"
                                               << "10000000000000000000000" << true;
  QTest::newRow("text keeps string order, newer") << "1.2.0-beta" << "1.2.0-rc" << true;
  QTest::newRow("text keeps string order, v10 before v2") << "v2" << "v10" << false;
  // With text on one side both whole strings compare character by character: in the fifth place
  // '9' sorts after '1', so 1.2.10b counts as older than 1.2.9.
  QTest::newRow("one side text: string order") << "1.2.9" << "1.2.10b" << false;
  // Uppercase letters sort before lowercase ones, so B is older than a.
  QTest::newRow("string order is case-sensitive") << "a" << "B" << false;
  QTest::newRow("empty offer") << "1.2.0" << "" << false;
  QTest::newRow("prefix sorts first") << "1.2.0a" << "1.2.0ab" << true;
}

void TestVersionOrder::isNewer() {
  QFETCH(QString, installed);
  QFETCH(QString, offered);
  QFETCH(bool, newer);
  QCOMPARE(IsNewerVersion(installed, offered), newer);
}

QTEST_GUILESS_MAIN(TestVersionOrder)
#include "tst_versionorder.moc"
