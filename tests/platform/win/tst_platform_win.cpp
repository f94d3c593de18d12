// The Windows platform layer, cross-built for 32-bit Windows and run under Wine on Xvfb.
#include <cpuid.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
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
  void appendsFromTwoProcessesLandWhole();
  void processArgumentsKeepEveryWord();
  void commandLineSplitsAsWindowsDoes();
  void titleBarDoubleClick_data();
  void titleBarDoubleClick();

 private:
  WineSession m_wine;
  QTemporaryDir m_dir;
};

void TestPlatformWin::initTestCase() {
  QVERIFY(m_dir.isValid());
  QVERIFY2(m_wine.useDisplay(QSize(1280, 1024)), qPrintable(m_wine.error()));
  QVERIFY2(m_wine.prepare(), qPrintable(m_wine.error()));
  // Without a window manager on the X screen, Wine draws the check's title bars itself, so that
  // the mouse can reach them.
  const WineSession::Result decorated = m_wine.run(
      "reg", {"add", "HKCU\\Software\\Wine\\AppDefaults\\platform_win_check.exe\\X11 Driver", "/v",
              "Decorated", "/d", "N", "/f"});
  QCOMPARE(decorated.exitCode, 0);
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

// Two processes append numbered lines of their own to one file (with a non-ASCII name) at the same
// time: every line arrives once, whole and in its writer's order, with nothing between lines.
void TestPlatformWin::appendsFromTwoProcessesLandWhole() {
  const int count = 1500;
  const QString log = m_dir.filePath(QString::fromUtf8("日志 shell.txt"));
  const QString go = m_dir.filePath("go-append");
  const QStringList tags{"A", "B"};
  std::vector<std::unique_ptr<QProcess>> writers;
  QStringList outputs;
  for (const QString& tag : tags) {
    outputs << m_dir.filePath("append-" + tag + ".txt");
    writers.push_back(m_wine.start(kCheck, {"append", WineSession::windowsPath(log), WineSession::windowsPath(go), tag,
                                            QString::number(count)},
                                   outputs.last()));
  }
  for (int i = 0; i < tags.size(); ++i)
    QVERIFY(WineSession::waitForKey(*writers[i], outputs[i], "ready"));
  QFile(go).open(QIODevice::WriteOnly);
  for (int i = 0; i < tags.size(); ++i) {
    QVERIFY(writers[i]->waitForFinished(120000));
    QCOMPARE(WineSession::parse(outputs[i]).value("appended"), QString::number(count));
  }

  QFile file(log);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  QVERIFY(all.endsWith("\r\n"));
  QList<QByteArray> lines = all.split('\n');
  lines.removeLast();  // after the last line's end
  QCOMPARE(lines.size(), 2 * count);
  QMap<QByteArray, int> next{{"A", 0}, {"B", 0}};
  for (const QByteArray& line : lines) {
    const QList<QByteArray> parts = line.split(' ');
    QVERIFY2(parts.size() == 3 && next.contains(parts[0]), line.constData());
    const int number = next[parts[0]]++;
    const QByteArray expected = QByteArray::number(number) + ' ' +
                                QByteArray(40 + number % 200, char('a' + number % 26)) + '\r';
    QVERIFY2(parts[1] + ' ' + parts[2] == expected, line.constData());
  }
}

// Words with blanks, quotes, backslashes, tabs and Chinese text reach the process as they were
// given; its command line, split by the layer, gives the same words as Windows does.
void TestPlatformWin::processArgumentsKeepEveryWord() {
  const QStringList words{"plain",
                          "two words",
                          "say \"hi\"",
                          "C:\\dir\\",
                          "a b\\",
                          "",
                          "tab\there",
                          QString::fromUtf8("中文 ✓"),
                          QString::fromUtf8("--title=Lumavell1对1"),
                          "--host-resolver-rules=MAP example.test 127.0.0.1"};
  const WineSession::Result result = m_wine.run(kCheck, QStringList{"args"} + words);
  QCOMPARE(result.exitCode, 0);
  const QStringList arguments = result.values.value("arg");
  QVERIFY2(arguments.size() == words.size() + 2, qPrintable(arguments.join(" | ")));
  QVERIFY(arguments[0].endsWith("platform_win_check.exe", Qt::CaseInsensitive));
  QCOMPARE(arguments[1], QString("args"));
  QCOMPARE(arguments.mid(2), words);
  QCOMPARE(result.values.value("split"), arguments);
  QVERIFY2(result.value("line").contains("\\\"hi\\\""), qPrintable(result.value("line")));
}

// Command lines no program would be started with, split by Windows and by the layer.
void TestPlatformWin::commandLineSplitsAsWindowsDoes() {
  const QStringList lines{"q",
                          "  q   a\tb  ",
                          "q \"a b\" c\" d\"e",
                          "q \"\" x \"\"\"\" y",
                          "q a\\\"b \"c \\\"d\\\"\"",
                          "q C:\\dir\\ \\\\server\\x \"a\\\\\" b",
                          "q a\\\\\\\"b \\\\\\\\\"c d\"",
                          "q \"a\"\"b c\" \"x\"\"\"y z\"",
                          "q \"unclosed tail",
                          "\"C:\\Program Files\\q.exe\" --a=\"1 2\"",
                          "C:\\q\\\"x y",
                          "\"q\"a b",
                          QString::fromUtf8("程序 --窗口=\"对 1\" ✓")};
  const QString cases = m_dir.filePath("split-cases.txt");
  QFile file(cases);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(lines.join('\n').toUtf8() + '\n');
  file.close();
  const WineSession::Result result = m_wine.run(kCheck, {"split", WineSession::windowsPath(cases)});
  QCOMPARE(result.exitCode, 0);
  const QStringList windows = result.values.value("windows");
  const QStringList ours = result.values.value("ours");
  QCOMPARE(windows.size(), lines.size());
  for (int i = 0; i < lines.size(); ++i)
    QVERIFY2(ours.value(i) == windows[i], qPrintable(lines[i] + "  windows: " + windows[i] + "  ours: " + ours.value(i)));
}

void TestPlatformWin::titleBarDoubleClick_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("zoomed");
  QTest::newRow("swallowed: the window keeps its size") << "swallow" << "0";
  QTest::newRow("let by: the system maximizes it") << "pass" << "1";
}

// A real double click on a window's caption is what the layer recognises; dropping it is what
// keeps the main window from maximizing. A double click inside the window is not one.
void TestPlatformWin::titleBarDoubleClick() {
  QFETCH(QString, mode);
  QFETCH(QString, zoomed);
  const WineSession::Result result = m_wine.run(kCheck, {"titlebar", mode});
  QCOMPARE(result.exitCode, 0);
  QCOMPARE(result.value("caption_hit"), QString::number(2));  // HTCAPTION
  QCOMPARE(result.value("title_bar_double_clicks"), QString("1"));
  QCOMPARE(result.value("zoomed"), zoomed);
  QCOMPARE(result.value("client_double_clicks"), QString("1"));
  QCOMPARE(result.value("title_bar_double_clicks_inside"), QString("0"));
}

QTEST_GUILESS_MAIN(TestPlatformWin)
#include "tst_platform_win.moc"
