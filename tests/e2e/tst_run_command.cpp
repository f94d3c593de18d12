// The README's run command on a machine without a display: it must build, start the client against
// the demo page under its own Xvfb, leave a screenshot of the loaded page and stop everything.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "tests/support/client_process.h"
#include "tests/support/wait.h"

using namespace testsupport;

class RunCommand : public QObject {
  Q_OBJECT
 private slots:
  void headlessRunLeavesAScreenshotAndNothingRunning();
};

void RunCommand::headlessRunLeavesAScreenshotAndNothingRunning() {
  const QString root = QStringLiteral(QUILLMERE_SOURCE_DIR);
  ClientProcess run;
  run.environment().remove("DISPLAY");
  QVERIFY(run.start("bash", {root + "/scripts/run.sh"}, root));
  QVERIFY(WaitUntil([&] { return !run.isRunning(); }, 540000, 200));
  const QString out = QString::fromUtf8(run.standardOutput());
  QVERIFY2(run.exitCode() == 0, qPrintable(out + run.standardError().right(3000)));

  const QRegularExpressionMatch shot = QRegularExpression("^Screenshot: (.+\\.png)$",
                                                          QRegularExpression::MultilineOption).match(out);
  QVERIFY2(shot.hasMatch(), qPrintable(out));
  QImage image(shot.captured(1));
  QCOMPARE(image.size(), QSize(1280, 1024));
  // A page was on screen, not a blank or black display.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 8)
    for (int x = 0; x < image.width(); x += 8) colours.insert(image.pixel(x, y));
  QVERIFY2(colours.size() > 10, qPrintable(QString::number(colours.size())));
  QFile::remove(shot.captured(1));

  // build/bin is laid out as an installed client pointing at the demo page.
  QFile configure(root + "/build/bin/ConfigureFile.xml");
  QVERIFY(configure.open(QIODevice::ReadOnly));
  const QRegularExpression demoPage("url=\"http://127\\.0\\.0\\.1:\\d+/index\\.html");
  QVERIFY(demoPage.match(QString::fromUtf8(configure.readAll())).hasMatch());
  QVERIFY(QFileInfo::exists(root + "/build/bin/Config.db"));

  // Nothing of the run is left: the script's helpers led process groups that are gone.
  QVERIFY(run.descendants().isEmpty());
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    const QString exe = ProcessExecutable(pid.toLongLong());
    QVERIFY2(exe != QFileInfo(root + "/build/bin/quillmere").canonicalFilePath(),
             qPrintable("left running: " + pid + " " + ProcessArguments(pid.toLongLong()).join(' ')));
  }
}

QTEST_GUILESS_MAIN(RunCommand)
#include "tst_run_command.moc"
