// The crash dump filter on 32-bit Windows (under Wine): a deliberate access violation must leave a
// minidump named after the version, the local time, the process and the faulting thread.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "wine_session.h"

namespace {

const QString kCheck = QStringLiteral(CHECK_EXE);

constexpr quint32 kExceptionStream = 6;
constexpr quint32 kThreadListStream = 3;
constexpr quint32 kSystemInfoStream = 7;
constexpr quint32 kAccessViolation = 0xC0000005;

// The parts of a minidump the tests look at.
struct MiniDump {
  bool valid = false;
  QMap<quint32, QByteArray> streams;  // by stream type
  QList<quint32> threadIds;
  bool hasException = false;
  quint32 exceptionThreadId = 0;
  quint32 exceptionCode = 0;
  int processorArchitecture = -1;
};

template <typename T>
T Read(const QByteArray& data, int offset) {
  T value = 0;
  if (offset >= 0 && offset + int(sizeof(T)) <= data.size())
    std::memcpy(&value, data.constData() + offset, sizeof(T));
  return value;
}

MiniDump ParseMiniDump(const QByteArray& data) {
  MiniDump dump;
  if (!data.startsWith("MDMP") || Read<quint16>(data, 4) != 0xA793)
    return dump;
  const quint32 count = Read<quint32>(data, 8);
  const quint32 directory = Read<quint32>(data, 12);
  for (quint32 i = 0; i < count; ++i) {
    const int entry = int(directory + 12 * i);
    const quint32 type = Read<quint32>(data, entry);
    const quint32 size = Read<quint32>(data, entry + 4);
    const quint32 rva = Read<quint32>(data, entry + 8);
    if (quint64(rva) + size > quint64(data.size()))
      return dump;
    dump.streams.insert(type, data.mid(int(rva), int(size)));
  }
  const QByteArray threads = dump.streams.value(kThreadListStream);
  for (quint32 i = 0, n = Read<quint32>(threads, 0); i < n; ++i)
    dump.threadIds.append(Read<quint32>(threads, int(4 + 48 * i)));
  if (dump.streams.contains(kExceptionStream)) {
    const QByteArray exception = dump.streams.value(kExceptionStream);
    dump.hasException = true;
    dump.exceptionThreadId = Read<quint32>(exception, 0);
    dump.exceptionCode = Read<quint32>(exception, 8);
  }
  if (dump.streams.contains(kSystemInfoStream))
    dump.processorArchitecture = Read<quint16>(dump.streams.value(kSystemInfoStream), 0);
  dump.valid = true;
  return dump;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestCrashDumpWin : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void accessViolation_data();
  void accessViolation();
  void debuggerAttached();
  void filterAsked_data();
  void filterAsked();
  void fileNameToDebugger();
  void dumpIntoGivenFile();

 private:
  WineSession m_wine;
};

void TestCrashDumpWin::initTestCase() {
  QVERIFY2(m_wine.useDisplay(QSize(1024, 768)), qPrintable(m_wine.error()));
  QVERIFY2(m_wine.prepare(), qPrintable(m_wine.error()));
}

void TestCrashDumpWin::accessViolation_data() {
  QTest::addColumn<QString>("command");
  QTest::newRow("main thread") << "crash";
  QTest::newRow("second thread") << "crash-thread";
  // One dump, by whichever thread got there first; the other does not cut it short.
  QTest::newRow("two threads at once") << "crash-two-threads";
}

void TestCrashDumpWin::accessViolation() {
  QFETCH(QString, command);
  QTemporaryDir folder;  // the crashing process's current directory
  QVERIFY(folder.isValid());
  const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
  const WineSession::Result result = m_wine.run(kCheck, {command}, folder.path());
  const QDateTime after = QDateTime::currentDateTime().addSecs(2);
  QVERIFY(result.finished);
  QVERIFY2(result.exitCode != 0 && result.exitCode != 3, qPrintable(QString::number(result.exitCode)));

  const QStringList dumps = QDir(folder.path()).entryList({"*.dmp"}, QDir::Files);
  QCOMPARE(dumps.size(), 1);
  const QRegularExpressionMatch name =
      QRegularExpression("^v1\\.0-(\\d{8}-\\d{6})-(\\d+)-(\\d+)\\.dmp$").match(dumps[0]);
  QVERIFY2(name.hasMatch(), qPrintable(dumps[0]));
  const QDateTime written = QDateTime::fromString(name.captured(1), "yyyyMMdd-HHmmss");
  QVERIFY2(written.isValid() && written >= before && written <= after,
           qPrintable(name.captured(1)));
  QCOMPARE(name.captured(2), result.value("process"));
  const QStringList faultingThreads = result.values.value("faulting_thread");
  QVERIFY2(faultingThreads.contains(name.captured(3)), qPrintable(faultingThreads.join(',')));

  const MiniDump dump = ParseMiniDump(ReadAll(folder.filePath(dumps[0])));
  QVERIFY(dump.valid);
  QVERIFY(dump.hasException);
  QCOMPARE(dump.exceptionCode, kAccessViolation);
  QCOMPARE(QString::number(dump.exceptionThreadId), name.captured(3));
  QVERIFY(dump.threadIds.contains(dump.exceptionThreadId));
  QCOMPARE(dump.processorArchitecture, 0);  // x86
}

// With a debugger attached the fault is the debugger's: it comes back to it unhandled, no file.
void TestCrashDumpWin::debuggerAttached() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const WineSession::Result result = m_wine.run(kCheck, {"debug", "crash"}, folder.path());
  QCOMPARE(result.exitCode, 0);
  QVERIFY(!result.value("faulting_thread").isEmpty());
  QCOMPARE(result.value("debugger_received"), QString("1"));
  QCOMPARE(QDir(folder.path()).entryList({"*.dmp"}, QDir::Files), QStringList());
}

void TestCrashDumpWin::filterAsked_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("filterResult");
  QTest::addColumn<int>("dumps");
  QTest::newRow("no debugger") << QStringList{"call-filter"} << "1" << 1;
  QTest::newRow("debugger attached") << QStringList{"debug", "call-filter"} << "0" << 0;
}

// Windows never hands a debugged process's fault to the filter, so the filter's own debugger
// check is seen only when it is called directly.
void TestCrashDumpWin::filterAsked() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, filterResult);
  QFETCH(int, dumps);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const WineSession::Result result = m_wine.run(kCheck, arguments, folder.path());
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.value("filter_result"), filterResult);
  QCOMPARE(QDir(folder.path()).entryList({"*.dmp"}, QDir::Files).size(), dumps);
}

// The name of a dump file the writer makes goes to the debugger output, relative as it was made.
void TestCrashDumpWin::fileNameToDebugger() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const WineSession::Result result = m_wine.run(kCheck, {"debug", "dump-named"}, folder.path());
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.value("result"), QString("1"));
  const QStringList dumps = QDir(folder.path()).entryList({"*.dmp"}, QDir::Files);
  QCOMPARE(dumps.size(), 1);
  QVERIFY2(dumps[0].endsWith(QString("-%1-%2.dmp").arg(result.value("process"), result.value("thread"))),
           qPrintable(dumps[0]));
  QCOMPARE(result.values.value("debug_output"), QStringList{dumps[0]});
}

// A dump into a file the caller opened: no fault to describe, and the file stays the caller's.
void TestCrashDumpWin::dumpIntoGivenFile() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString path = folder.filePath("given.dmp");
  const WineSession::Result result =
      m_wine.run(kCheck, {"dump-into", WineSession::windowsPath(path)}, folder.path());
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.value("result"), QString("1"));
  QCOMPARE(result.value("still_open"), QString("1"));
  QCOMPARE(QDir(folder.path()).entryList({"*.dmp"}, QDir::Files), QStringList{"given.dmp"});
  const QByteArray data = ReadAll(path);
  QVERIFY(data.endsWith("TAIL"));
  const MiniDump dump = ParseMiniDump(data.left(data.size() - 4));
  QVERIFY(dump.valid);
  QVERIFY(!dump.hasException);
  QVERIFY(dump.threadIds.contains(result.value("thread").toUInt()));
}

QTEST_GUILESS_MAIN(TestCrashDumpWin)
#include "tst_crash_dump_win.moc"
