/*
 * Exercises the update prompt UpdateFrm on its own, built straight from version strings, notes
 * text and a number, with no network involved. Download progress and completion are fed to it by
 * calling OnDownloadProgress and OnDownloadFinished by hand. Helpers put a shell-script installer
 * at InstallerPath() that writes a marker file when it runs. They also run the application event
 * loop around a button press, so a test can tell whether the press quit the application. init()
 * removes installer and marker first, so a marker found later can only come from a start made by
 * the running test function.
 */
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

#include "app/logger.h"
#include "ui/updatefrm.h"
#include "update/update_files.h"

namespace {

// Button text on a fresh prompt and again after OnDownloadFinished(false).
const QString kStart = QStringLiteral("开始下载");
// Button text once OnDownloadFinished(true) has been called.
const QString kReady = QStringLiteral("立即更新");

// The script writes its marker into its own folder (dirname of $0), so these checks rely on
// InstallerPath() lying in the application folder too.
QString MarkerPath() { return QCoreApplication::applicationDirPath() + "/ZULsetup.ran"; }

// An executable installer that only leaves the marker file beside itself when it runs; the marker
// lists what the installer's open descriptors point to.
bool WriteMarkerInstaller() {
  QFile installer(InstallerPath());
  if (!installer.open(QIODevice::WriteOnly))
    return false;
  // $$ is the script's own process id, so the listing shows the descriptors the script inherited
  // from whatever started it.
  installer.write("#!/bin/sh\nls -l /proc/$$/fd > \"$(dirname \"$0\")/ZULsetup.ran\"\n");
  installer.close();
  // The owner execute bit is added to the permissions already set; without it the script could not
  // be started as a program.
  return installer.setPermissions(installer.permissions() | QFileDevice::ExeOwner);
}

// findChild returns the first QPushButton among the prompt's children; the tests take it to be the
// prompt's only button.
QPushButton* Button(UpdateFrm& prompt) { return prompt.findChild<QPushButton*>(); }

// Runs the application's event loop with `press` queued; true if something called quit().
bool PressQuits(QPushButton* button) {
  // Queued with a zero delay so the click runs inside exec() below, where a quit called by the
  // press can end the loop.
  QTimer::singleShot(0, button, &QPushButton::click);
  QTimer guard;
  guard.setSingleShot(true);
  // If nothing quits within 500 ms, the guard ends the loop with 7, so exec() returns nonzero and
  // the helper reports false instead of hanging.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(500);
  // The guard is local, so it cannot fire into a later event loop once this returns.
  return QCoreApplication::exec() == 0;
}

// The file name carries the logger's tag; a missing or unreadable log gives an empty string, so
// any contains() check on it fails.
QString ShellLog() {
  QFile log(QCoreApplication::applicationDirPath() + "/ZULLog/shell_" + Logger::instance()->tag() +
            ".txt");
  return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

}  // namespace

// The update prompt on its own: its form, texts and styles, and its button's states and actions.
class TestUpdateFrm : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void window();
  void contentTopToBottom();
  void stylesShowOnScreen();
  void notes_data();
  void notes();
  void notesLoadNothing_data();
  void notesLoadNothing();
  void progressText_data();
  void progressText();
  void buttonFollowsTheDownload();
  void pressDoesNothingBeforeDownloadCompletes();
  void pressAfterFailedDownloadAsksAgain();
  void pressStartsInstallerAndQuits();
  void installerThatCannotStartIsLoggedAndQuits();
};

// Qt Test calls init() before every test function and data row. The press tests depend on starting
// with no installer and no marker.
void TestUpdateFrm::init() {
  QFile::remove(InstallerPath());
  QFile::remove(MarkerPath());
}

void TestUpdateFrm::window() {
  UpdateFrm prompt("1.3.0", "1.2.0", "notes", 1);
  QCOMPARE(prompt.objectName(), QString("UpdateFrm"));
  QCOMPARE(prompt.windowTitle(), QStringLiteral("检测到系统升级"));
  QCOMPARE(prompt.minimumSize(), QSize(418, 338));
  // No context-help button in the title bar.
  QVERIFY(!(prompt.windowFlags() & Qt::WindowContextHelpButtonHint));
  QVERIFY(!prompt.windowIcon().isNull());
  // No parent: the prompt is a window of its own.
  QVERIFY(prompt.parent() == nullptr);
  QVERIFY(!prompt.isVisible());
  // Asking for 100x100 still leaves 418x338, so the minimum size keeps the form from shrinking.
  prompt.resize(100, 100);
  QCOMPARE(prompt.size(), QSize(418, 338));
}

void TestUpdateFrm::contentTopToBottom() {
  UpdateFrm prompt("1.3.0", "1.2.0", "notes", 0);
  QLayout* outer = prompt.layout();
  QVERIFY(outer);
  QCOMPARE(outer->objectName(), QString("verticalLayout_2"));
  QCOMPARE(outer->spacing(), 6);
  QCOMPARE(outer->contentsMargins(), QMargins(11, 11, 11, 11));
  // The layouts are walked by index, so the item order checked here is the top-to-bottom order on
  // screen; reordering the form breaks these checks.
  QLayout* inner = outer->itemAt(0)->layout();
  QVERIFY(inner);
  QCOMPARE(inner->objectName(), QString("verticalLayout"));
  QCOMPARE(inner->count(), 7);

  // The spacers of heights 16, 10 and 10 separate the new version, the heading and the notes.
  QCOMPARE(inner->itemAt(0)->spacerItem()->sizeHint().height(), 16);
  auto* newVersion = qobject_cast<QLabel*>(inner->itemAt(1)->widget());
  QVERIFY(newVersion);
  // The label is a fixed prefix plus the first constructor argument; the installed-version label
  // below uses the second.
  QCOMPARE(newVersion->text(), QStringLiteral("发现新版本:1.3.0"));
  QCOMPARE(inner->itemAt(2)->spacerItem()->sizeHint().height(), 10);
  auto* notesHeading = qobject_cast<QLabel*>(inner->itemAt(3)->widget());
  QVERIFY(notesHeading);
  QCOMPARE(notesHeading->text(), QStringLiteral("【优化内容】"));
  QCOMPARE(inner->itemAt(4)->spacerItem()->sizeHint().height(), 10);
  auto* notes = qobject_cast<QTextEdit*>(inner->itemAt(5)->widget());
  QVERIFY(notes);

  // The last item is a nested layout of three: the installed-version label, a spacer, then the
  // button.
  QLayout* bottom = inner->itemAt(6)->layout();
  QVERIFY(bottom);
  QCOMPARE(bottom->count(), 3);
  auto* current = qobject_cast<QLabel*>(bottom->itemAt(0)->widget());
  QVERIFY(current);
  QCOMPARE(current->text(), QStringLiteral("当前版本号:1.2.0"));
  QVERIFY(bottom->itemAt(1)->spacerItem());
  auto* button = qobject_cast<QPushButton*>(bottom->itemAt(2)->widget());
  QVERIFY(button);
  QCOMPARE(button->text(), kStart);
  QVERIFY(button->isEnabled());
}

// The styles as they reach the screen, not their texts: sizes of the fonts, the grey of the installed
// version (its style sheet needs a selector to apply at all) and the blue button with white text.
void TestUpdateFrm::stylesShowOnScreen() {
  UpdateFrm prompt("1.3.0", "1.2.0", "notes", 0);
  // Style sheets reach fonts and palettes only when a widget is polished; unpolished widgets would
  // report default values.
  prompt.ensurePolished();
  const QList<QLabel*> labels = prompt.findChildren<QLabel*>();
  // Labels are found by their text prefix, not by object name or position, so this check does not
  // depend on those.
  auto label = [&](const QString& prefix) -> QLabel* {
    for (QLabel* l : labels)
      if (l->text().startsWith(prefix))
        return l;
    return nullptr;
  };
  QLabel* newVersion = label(QStringLiteral("发现新版本:"));
  QLabel* heading = label(QStringLiteral("【优化内容】"));
  QLabel* current = label(QStringLiteral("当前版本号:"));
  auto* notes = prompt.findChild<QTextEdit*>();
  QVERIFY(newVersion && heading && current && notes);
  for (QWidget* w : {static_cast<QWidget*>(newVersion), static_cast<QWidget*>(heading),
                     static_cast<QWidget*>(current), static_cast<QWidget*>(notes),
                     static_cast<QWidget*>(Button(prompt))})
    w->ensurePolished();
  QCOMPARE(newVersion->font().pixelSize(), 20);
  QCOMPARE(heading->font().pixelSize(), 16);
  QCOMPARE(notes->font().pixelSize(), 14);
  QCOMPARE(current->font().pixelSize(), 14);
  QCOMPARE(Button(prompt)->font().pixelSize(), 16);
  // The installed version is grey (153,153,153); the new version just below stays black.
  QCOMPARE(current->palette().color(QPalette::WindowText), QColor(153, 153, 153));
  QCOMPARE(newVersion->palette().color(QPalette::WindowText), QColor(0, 0, 0));

  // The palette roles are read rather than the style sheet text, so what is checked is the colour
  // the button is drawn with.
  QCOMPARE(Button(prompt)->palette().color(QPalette::Button), QColor(21, 117, 209));
  QCOMPARE(Button(prompt)->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

void TestUpdateFrm::notes_data() {
  QTest::addColumn<QString>("description");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<bool>("bold");
  // Rich text is drawn without its tags and keeps its bold, which the exported HTML writes as
  // font-weight:600.
  QTest::newRow("rich") << "<p>Faster <b>start</b></p>" << "Faster start" << true;
  // Plain text containing '<' and '&&' is shown as written, not read as markup.
  QTest::newRow("plain") << "1. a < b && c\n2. faster start" << "1. a < b && c\n2. faster start"
                         << false;
  QTest::newRow("empty") << "" << "" << false;
}

void TestUpdateFrm::notes() {
  QFETCH(QString, description);
  QFETCH(QString, shown);
  QFETCH(bool, bold);
  UpdateFrm prompt("1.3.0", "1.2.0", description, 1);
  auto* notes = prompt.findChild<QTextEdit*>();
  QVERIFY(notes);
  // The notes box is disabled, so the user cannot edit it.
  QVERIFY(!notes->isEnabled());
  QCOMPARE(notes->toPlainText(), shown);
  QCOMPARE(notes->toHtml().contains("font-weight:600"), bold);
}

void TestUpdateFrm::notesLoadNothing_data() {
  QTest::addColumn<QString>("description");  // %DIR% is a folder holding big.png and big.css
  QTest::newRow("image by file URL") << "<p>notes</p><img src=\"file://%DIR%/big.png\">";
  QTest::newRow("image by path") << "<p>notes</p><img src=\"%DIR%/big.png\">";
  QTest::newRow("style sheet") << "<html><head><link rel=\"stylesheet\" href=\"file://%DIR%/big.css\">"
                                  "</head><body><p>notes</p></body></html>";
  // Reading /dev/zero never ends; if it were loaded, the test would hang rather than fail.
  QTest::newRow("endless device") << "<p>notes</p><img src=\"file:///dev/zero\">";
  QTest::newRow("endless device by path") << "<p>notes</p><img src=\"/dev/zero\">";
}

// Release notes come from the network: their markup is drawn but nothing they name is loaded. A
// 900-pixel image or a style sheet with a 900-pixel margin would make the notes that tall; reading
// /dev/zero would never end.
void TestUpdateFrm::notesLoadNothing() {
  QFETCH(QString, description);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // A 900x900 image; if it were loaded, the document would be far taller than the 200-pixel bound
  // checked below.
  QImage image(900, 900, QImage::Format_RGB32);
  image.fill(Qt::red);
  QVERIFY(image.save(dir.filePath("big.png")));
  QFile css(dir.filePath("big.css"));
  QVERIFY(css.open(QIODevice::WriteOnly));
  // A style sheet that, if applied, pushes the paragraph down 900 pixels.
  css.write("p { margin-top: 900px; }");
  css.close();

  UpdateFrm prompt("1.3.0", "1.2.0", description.replace("%DIR%", dir.path()), 1);
  auto* notes = prompt.findChild<QTextEdit*>();
  QVERIFY(notes);
  // Drawn as the user sees it: laying out and painting is where resources would be loaded.
  prompt.show();
  QVERIFY(QTest::qWaitForWindowExposed(&prompt));
  // repaint() paints at once, so any load made while painting has already happened when the checks
  // below run.
  notes->viewport()->repaint();
  // Trimmed and cut to five characters, so a placeholder character for an image after the
  // paragraph does not count.
  QCOMPARE(notes->toPlainText().trimmed().left(5), QString("notes"));
  // On failure, the message gives the actual document height.
  QVERIFY2(notes->document()->size().height() < 200,
           qPrintable(QString::number(notes->document()->size().height())));
}

void TestUpdateFrm::progressText_data() {
  QTest::addColumn<qint64>("received");
  QTest::addColumn<qint64>("total");
  QTest::addColumn<QString>("text");
  const QString downloading = QStringLiteral("正在下载：");
  QTest::newRow("none of N") << qint64(0) << qint64(4000) << downloading + "0%";
  // Percentages are truncated, not rounded: 1999 of 4000 is 49.975%, shown as 49%.
  QTest::newRow("truncated") << qint64(1999) << qint64(4000) << downloading + "49%";
  QTest::newRow("all") << qint64(4000) << qint64(4000) << downloading + "100%";
  // More than the announced total is capped at 100%, as is 3 of 1.
  QTest::newRow("more than announced") << qint64(5000) << qint64(4000) << downloading + "100%";
  QTest::newRow("large") << qint64(3) << qint64(1) << downloading + "100%";
  // (3<<30)/(1<<32) = 0.75, shown as 75%. Multiplying 3<<30 by 100 would not fit in 32 bits, so
  // this row checks 64-bit arithmetic.
  QTest::newRow("4 GiB file") << (qint64(3) << 30) << (qint64(1) << 32) << downloading + "75%";
  // With the total unknown (-1), the bytes received are shown in 1024-based units with one
  // decimal: 1536 gives 1.5 kB and 5<<20 gives 5.0 MB.
  QTest::newRow("unknown total") << qint64(1536) << qint64(-1) << downloading + "1.5 kB";
  QTest::newRow("unknown total, megabytes") << qint64(5 << 20) << qint64(-1)
                                            << downloading + "5.0 MB";
  // A zero total is shown like an unknown one, as a byte count, so no division by zero happens.
  QTest::newRow("zero total") << qint64(0) << qint64(0) << downloading + "0 bytes";
}

void TestUpdateFrm::progressText() {
  QFETCH(qint64, received);
  QFETCH(qint64, total);
  QFETCH(QString, text);
  UpdateFrm prompt("1.3.0", "1.2.0", "", 1);
  prompt.OnDownloadProgress(received, total);
  QCOMPARE(Button(prompt)->text(), text);
  // The button stays disabled while progress is shown, so a press cannot act in mid-download.
  QVERIFY(!Button(prompt)->isEnabled());
}

void TestUpdateFrm::buttonFollowsTheDownload() {
  UpdateFrm prompt("1.3.0", "1.2.0", "", 1);
  QPushButton* button = Button(prompt);
  prompt.OnDownloadProgress(10, 100);
  QVERIFY(!button->isEnabled());
  prompt.OnDownloadFinished(true);
  QCOMPARE(button->text(), kReady);
  QVERIFY(button->isEnabled());

  // A second prompt, so the failure path starts from a fresh state rather than from the first
  // prompt's finished one.
  UpdateFrm failed("1.3.0", "1.2.0", "", 1);
  failed.OnDownloadProgress(10, 100);
  failed.OnDownloadFinished(false);
  QCOMPARE(Button(failed)->text(), kStart);
  QVERIFY(Button(failed)->isEnabled());
}

void TestUpdateFrm::pressDoesNothingBeforeDownloadCompletes() {
  QVERIFY(WriteMarkerInstaller());

  UpdateFrm prompt("1.3.0", "1.2.0", "", 1);
  QSignalSpy requests(&prompt, &UpdateFrm::DownloadRequested);
  // The fresh prompt's button is enabled with the start text, yet the press neither quits nor asks
  // for a download: only a failed download makes it ask.
  QVERIFY(!PressQuits(Button(prompt)));
  QCOMPARE(Button(prompt)->text(), kStart);
  QCOMPARE(requests.count(), 0);
  // No event marks an installer that was never started; one started by the press would have left
  // its marker within moments: give it that time.
  QTest::qWait(200);
  QVERIFY(!QFile::exists(MarkerPath()));
}

void TestUpdateFrm::pressAfterFailedDownloadAsksAgain() {
  UpdateFrm prompt("1.3.0", "1.2.0", "", 1);
  QSignalSpy requests(&prompt, &UpdateFrm::DownloadRequested);
  prompt.OnDownloadFinished(false);
  // After a failure, the press emits DownloadRequested once but still does not quit.
  QVERIFY(!PressQuits(Button(prompt)));
  QCOMPARE(requests.count(), 1);
  // Until the new download reports, further presses do nothing more.
  QVERIFY(!PressQuits(Button(prompt)));
  QCOMPARE(requests.count(), 1);
}

void TestUpdateFrm::pressStartsInstallerAndQuits() {
  QVERIFY(WriteMarkerInstaller());

  // A descriptor opened without close-on-exec, as the engine opens its debugging port's socket:
  // the installer must not inherit it, or the client it starts could not open that port again.
  QTemporaryFile probe(QDir::tempPath() + "/inherited-probe-XXXXXX");
  QVERIFY(probe.open());
  // Opened with a raw open() and no O_CLOEXEC, so the descriptor stays open across exec unless
  // whatever starts the installer closes it.
  const int inheritable = ::open(QFile::encodeName(probe.fileName()).constData(), O_RDONLY);
  QVERIFY(inheritable >= 0);

  UpdateFrm prompt("1.3.0", "1.2.0", "", 1);
  // Progress at 100 of 100, then success: the button shows the ready text and is enabled.
  prompt.OnDownloadProgress(100, 100);
  prompt.OnDownloadFinished(true);
  QVERIFY(PressQuits(Button(prompt)));
  ::close(inheritable);
  // The test waits for a non-empty marker, not just an existing one, because the shell creates the
  // file before ls writes into it.
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(MarkerPath()).size() > 0, 10000);
  QFile marker(MarkerPath());
  QVERIFY(marker.open(QIODevice::ReadOnly));
  const QByteArray descriptors = marker.readAll();
  // On failure, the whole descriptor listing is printed.
  QVERIFY2(!descriptors.contains("inherited-probe-"), descriptors.constData());
  QVERIFY(ShellLog().contains(QStringLiteral("启动更新线程成功！")));
}

// init() removed the installer, so the start fails here; the press must still quit, and the log
// must name the path that was tried.
void TestUpdateFrm::installerThatCannotStartIsLoggedAndQuits() {
  UpdateFrm prompt("1.3.0", "1.2.0", "", 1);
  prompt.OnDownloadFinished(true);
  QVERIFY(PressQuits(Button(prompt)));
  QVERIFY(ShellLog().contains(QStringLiteral("启动更新线程失败，文件地址是：") + InstallerPath()));
}

QTEST_MAIN(TestUpdateFrm)
#include "tst_updatefrm.moc"
