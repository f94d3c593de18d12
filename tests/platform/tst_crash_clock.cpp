// The crash handler's own calendar arithmetic, checked against Qt's.
#include <QDateTime>
#include <QtTest>

#include "platform/crash_linux/crash_clock.h"

class TestCrashClock : public QObject {
  Q_OBJECT

 private slots:
  void calendarTime_data();
  void calendarTime();
  void localTimeMatchesSystem();
};

// The rows cover leap rules: 2100 has no February 29, and 2000 has one. Before the epoch the
// seconds are negative (-1 here). The 2038 row is 2^31 seconds after the epoch, one past the
// largest signed 32-bit value.
void TestCrashClock::calendarTime_data() {
  QTest::addColumn<QDateTime>("utc");
  const auto row = [](const char* name, QDate date, QTime time) {
    QTest::newRow(name) << QDateTime(date, time, Qt::UTC);
  };
  row("epoch", QDate(1970, 1, 1), QTime(0, 0, 0));
  row("before the epoch", QDate(1969, 12, 31), QTime(23, 59, 59));
  row("leap day", QDate(2024, 2, 29), QTime(12, 30, 45));
  row("day after a leap day", QDate(2024, 3, 1), QTime(0, 0, 1));
  row("century without leap day", QDate(2100, 3, 1), QTime(6, 7, 8));
  row("400-year leap day", QDate(2000, 2, 29), QTime(23, 0, 0));
  row("new year's eve", QDate(2026, 12, 31), QTime(23, 59, 59));
  row("32-bit overflow", QDate(2038, 1, 19), QTime(3, 14, 8));
}

void TestCrashClock::calendarTime() {
  QFETCH(QDateTime, utc);
  // Only the UTC seconds go in. The returned fields are built back into a UTC QDateTime, so every
  // field has to match.
  const platform::CrashTime time = platform::CalendarTime(utc.toSecsSinceEpoch());
  const QDateTime got(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second), Qt::UTC);
  QCOMPARE(got, utc);
}

// The crash-time clock applies the zone's offset the way the C library does.
void TestCrashClock::localTimeMatchesSystem() {
  // TZ is set before PrepareCrashClock so that the zone is in place when that call runs.
  // Asia/Shanghai is +8 hours with no daylight saving time.
  qputenv("TZ", "Asia/Shanghai");
  platform::PrepareCrashClock();
  const QDateTime before = QDateTime::currentDateTime();
  const platform::CrashTime time = platform::CrashLocalTime();
  const QDateTime after = QDateTime::currentDateTime();
  const QDateTime got(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second));
  // got holds whole seconds while before also has milliseconds, so got can be up to a second
  // earlier than before.
  QVERIFY2(got >= before.addSecs(-1) && got <= after, qPrintable(got.toString(Qt::ISODate)));
  // This confirms that Qt also saw the +8 zone, so the check above is not passing in plain UTC.
  QCOMPARE(before.offsetFromUtc(), 8 * 3600);
}

QTEST_GUILESS_MAIN(TestCrashClock)
#include "tst_crash_clock.moc"
