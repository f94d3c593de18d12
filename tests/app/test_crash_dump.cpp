/*
 * Runs a test object that declares no test slots, without a GUI.
 */
#include <QtTest>
class TestCrashDump : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestCrashDump)
#include "test_crash_dump.moc"
