// The Windows platform layer, cross-built for 32-bit Windows and run under Wine on Xvfb.
#include <cpuid.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "wine_session.h"

namespace {

const QString kCheck = QStringLiteral(CHECK_EXE);

// A /proc/meminfo field in bytes.
quint64 MemInfoBytes(const QString& field) {
  QFile file("/proc/meminfo");
  file.open(QIODevice::ReadOnly);
  const QRegularExpression line("^" + field + ":\\s+(\\d+) kB$", QRegularExpression::MultilineOption);
  return line.match(QString::fromLatin1(file.readAll())).captured(1).toULongLong() * 1024;
}

// The brand string as this (Linux) process reads it from the same processor.
QString NativeCpuBrand() {
  if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004)
    return QString();
  char brand[49] = {};
  for (unsigned k = 0; k < 3; ++k) {
    unsigned registers[4];
    __get_cpuid(0x80000002 + k, &registers[0], &registers[1], &registers[2], &registers[3]);
    std::memcpy(brand + 16 * k, registers, sizeof(registers));
  }
  return QString::fromLatin1(brand);
}

QSize ParseSize(const QString& text) {
  const QStringList parts = text.split('x');
  return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

}  // namespace

class TestPlatformWin : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void namedMutex_data();
  void namedMutex();
  void nativeWindow();
  void memory();
  void graphicsAdapters();
  void cpuBrand();
  void screenSizes_data();
  void screenSizes();

 private:
  WineSession m_wine;
  QTemporaryDir m_dir;
};

void TestPlatformWin::initTestCase() {
  QVERIFY(m_dir.isValid());
  QVERIFY2(m_wine.useDisplay(QSize(1280, 1024)), qPrintable(m_wine.error()));
  QVERIFY2(m_wine.prepare(), qPrintable(m_wine.error()));
}

void TestPlatformWin::namedMutex_data() {
  QTest::addColumn<bool>("killHolder");
  QTest::newRow("holder ends") << false;
  QTest::newRow("holder killed") << true;
}

// The first process finds no mutex; a second one, while the first lives, finds it; once the first
// has gone, however it went, the next start is first again.
void TestPlatformWin::namedMutex() {
  QFETCH(bool, killHolder);
  const QString stop = m_dir.filePath(QString("stop-%1").arg(killHolder));
  const QString holderOutput = m_dir.filePath(QString("holder-%1.txt").arg(killHolder));
  std::unique_ptr<QProcess> holder =
      m_wine.start(kCheck, {"mutex", WineSession::windowsPath(stop)}, holderOutput);
  QVERIFY(WineSession::waitForKey(*holder, holderOutput, "already_exists"));
  QCOMPARE(WineSession::parse(holderOutput).value("already_exists"), QString("0"));

  QCOMPARE(m_wine.run(kCheck, {"mutex"}).value("already_exists"), QString("1"));
  QCOMPARE(m_wine.run(kCheck, {"mutex"}).value("already_exists"), QString("1"));

  if (killHolder) {
    holder->kill();
  } else {
    QFile(stop).open(QIODevice::WriteOnly);
  }
  QVERIFY(holder->waitForFinished(30000));
  if (!killHolder)
    QCOMPARE(holder->exitCode(), 0);
  QCOMPARE(m_wine.run(kCheck, {"mutex"}).value("already_exists"), QString("0"));
}

// Text and position set through the layer are what Windows and the X server then report.
void TestPlatformWin::nativeWindow() {
  const QString stop = m_dir.filePath("stop-window");
  const QString output = m_dir.filePath("window.txt");
  std::unique_ptr<QProcess> check = m_wine.start(kCheck, {"window", WineSession::windowsPath(stop)}, output);
  QVERIFY(WineSession::waitForKey(*check, output, "child_rect"));
  const WineSession::Result result = WineSession::parse(output);
  QCOMPARE(result.value("top_text"), QString::fromUtf8("Quillmere 窗口 ✓"));
  QCOMPARE(result.value("child_text"), QString::fromUtf8("子窗口"));
  QCOMPARE(result.value("top_rect"), QString("40,30,640,480"));
  QCOMPARE(result.value("child_rect"), QString("10,20,300,200"));

  // The caption of a top-level window is the X window's name.
  QProcess xdotool;
  QProcessEnvironment env = m_wine.environment();
  xdotool.setProcessEnvironment(env);
  xdotool.start("xdotool", {"search", "--name", QString::fromUtf8("^Quillmere 窗口 ✓$")});
  QVERIFY(xdotool.waitForFinished(10000));
  QVERIFY2(!xdotool.readAllStandardOutput().trimmed().isEmpty(), "no X window carries the caption");

  QFile(stop).open(QIODevice::WriteOnly);
  QVERIFY(check->waitForFinished(30000));
  QCOMPARE(check->exitCode(), 0);
}

// Windows' figures are the Linux kernel's, and so are the figures of the profile's memory text.
void TestPlatformWin::memory() {
  const WineSession::Result result = m_wine.run(kCheck, {"memory"});
  QCOMPARE(result.exitCode, 0);
  const double total = result.value("total_bytes").toDouble();
  const double available = result.value("available_bytes").toDouble();
  const double linuxTotal = MemInfoBytes("MemTotal");
  const double linuxAvailable = MemInfoBytes("MemAvailable");
  QVERIFY2(qAbs(total - linuxTotal) < linuxTotal / 100,
           qPrintable(QString("Windows %1, Linux %2").arg(total).arg(linuxTotal)));
  // Available memory moves while the test runs.
  QVERIFY2(qAbs(available - linuxAvailable) < linuxTotal / 10,
           qPrintable(QString("Windows %1, Linux %2").arg(available).arg(linuxAvailable)));
  QVERIFY(available <= total);

  const QRegularExpression format("^total (\\d+\\.\\d\\d) GB \\((\\d+\\.\\d\\d) GB available\\)$");
  const QRegularExpressionMatch text = format.match(result.value("text"));
  QVERIFY2(text.hasMatch(), qPrintable(result.value("text")));
  const double gib = 1024.0 * 1024.0 * 1024.0;
  QVERIFY(qAbs(text.captured(1).toDouble() - linuxTotal / gib) < 0.01 + linuxTotal / gib / 100);
  QVERIFY(qAbs(text.captured(2).toDouble() - linuxAvailable / gib) < 0.01 + linuxTotal / gib / 10);
}

// Wine lists a made-up adapter when it has OpenGL, and fails to make the factory when it has not:
// both are answers the layer must pass on.
void TestPlatformWin::graphicsAdapters() {
  const WineSession::Result result = m_wine.run(kCheck, {"adapters"});
  QCOMPARE(result.exitCode, 0);
  const QString adapters = result.value("adapters");
  if (adapters == "get GUI error")
    return;
  bool isNumber = false;
  const int count = adapters.toInt(&isNumber);
  QVERIFY2(isNumber, qPrintable(adapters));
  const QStringList descriptions = result.values.value("adapter");
  QCOMPARE(descriptions.size(), count);
  for (const QString& description : descriptions)
    QVERIFY(!description.trimmed().isEmpty());
}

void TestPlatformWin::cpuBrand() {
  const WineSession::Result result = m_wine.run(kCheck, {"cpu"});
  QCOMPARE(result.exitCode, 0);
  const QString brand = result.value("cpu");
  QVERIFY(brand.startsWith('[') && brand.endsWith(']'));
  QCOMPARE(brand.mid(1, brand.size() - 2), NativeCpuBrand());
}

void TestPlatformWin::screenSizes_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("1280x1024") << QSize(1280, 1024);
  QTest::newRow("1024x768") << QSize(1024, 768);
  QTest::newRow("1920x1080") << QSize(1920, 1080);
}

// The primary screen is the X screen. Without a task bar the full-screen client area is as wide as
// the screen. Its height allows for a title bar and frame (Windows: work area less the title bar;
// Wine 8 without a window manager: a few pixels more than the screen), so it is never the screen's.
void TestPlatformWin::screenSizes() {
  QFETCH(QSize, size);
  QVERIFY2(m_wine.useDisplay(size), qPrintable(m_wine.error()));
  const WineSession::Result result = m_wine.run(kCheck, {"screen"});
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(ParseSize(result.value("screen")), size);
  const QSize client = ParseSize(result.value("fullscreen"));
  QCOMPARE(client.width(), size.width());
  QVERIFY2(client.height() != size.height() && qAbs(client.height() - size.height()) < 64,
           qPrintable(result.value("fullscreen")));
}

QTEST_GUILESS_MAIN(TestPlatformWin)
#include "tst_platform_win.moc"
