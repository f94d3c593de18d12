// The client's installer as users and the update prompt run it: the real installers of two versions
// built from this tree, run as programs on real folders (first installs, updates in place, folders
// that cannot be written, a client that is still running, a missing Qt WebEngine runtime), and the
// folder that `cmake --install` lays out.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/wait.h"

using testsupport::WaitUntil;

namespace {

const QString kInstaller = QStringLiteral(QUILLMERE_INSTALLER);            // version kVersion
const QString kNextInstaller = QStringLiteral(QUILLMERE_NEXT_INSTALLER);   // version kNextVersion
const QString kVersion = QStringLiteral(QUILLMERE_VERSION);
const QString kNextVersion = QStringLiteral(QUILLMERE_NEXT_VERSION);
const QString kBuiltClient = QStringLiteral(QUILLMERE_BIN_DIR "/quillmere");

// The files an installed client consists of; everything else in its folder is the user's.
const QStringList kClientFiles = {"Config.db", "ConfigureFile.xml", "quillmere", "quillmere.desktop",
                                  "quillmere.png"};

struct Outcome {
  int exitCode = -1;
  QString errors;  // standard error
};

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Every file and folder under `dir` with its contents (folders: "<dir>"), except the installer's own
// log files, which every run adds.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
  QMap<QString, QByteArray> files;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QDir(dir).relativeFilePath(path);
    if (name.startsWith("ZULLog/setup_")) continue;
    files.insert(name, it.fileInfo().isDir() ? QByteArray("<dir>") : ReadFile(path));
  }
  return files;
}

QStringList Differences(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
  QStringList differences;
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (!after.contains(it.key())) differences << "gone: " + it.key();
    else if (after.value(it.key()) != it.value()) differences << "changed: " + it.key();
  }
  for (auto it = after.begin(); it != after.end(); ++it) {
    if (!before.contains(it.key())) differences << "new: " + it.key();
  }
  return differences;
}

// The installed version as the client reads it.
QString InstalledVersion(const QString& dir) {
  return QSettings(dir + "/Config.db", QSettings::IniFormat).value("Item/Version").toString();
}

// The GNU build id of an ELF file, as readelf prints it.
QString BuildId(const QString& path) {
  QProcess readelf;
  readelf.start("readelf", {"-n", path});
  readelf.waitForFinished(10000);
  const QRegularExpressionMatch m =
      QRegularExpression("Build ID: ([0-9a-f]+)").match(QString::fromUtf8(readelf.readAllStandardOutput()));
  return m.captured(1);
}

bool IsRoot() { return ::geteuid() == 0; }

}  // namespace

class InstallerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();

  void firstInstall_data();
  void firstInstall();
  void updateInPlaceKeepsUserData();
  void failedUpdateLeavesEarlierVersion_data();
  void failedUpdateLeavesEarlierVersion();
  void failedUpdateStartsEarlierClientAgain();
  void waitsForRunningClientToEnd();
  void refusesWhileClientKeepsRunning();
  void missingWebEngineRuntimeInstallsNothing_data();
  void missingWebEngineRuntimeInstallsNothing();
  void cmakeInstallLaysOutApplicationFolder();

 private:
  // Runs `program` (an installer, or a wrapper around one) and waits for it.
  Outcome run(const QString& program, const QStringList& arguments, const QString& workingDir = "/");
  // A folder with version kVersion installed by its installer, its program files marked as the
  // earlier version's (so that old and new files differ), the user's data in place and the next
  // version's installer beside it as the update prompt leaves it.
  QString installEarlierVersion();
  // Runs the folder's program for a minute, as a client that has not ended yet; any executable
  // will do, so it is a copy of sleep.
  static bool startClientOfFolder(const QString& dir, QProcess* client);
  QString path(const QString& name) const { return m_work->filePath(name); }

  std::unique_ptr<QTemporaryDir> m_work;  // per test function
  QProcessEnvironment m_env;
  QMap<QString, QByteArray> m_nextFiles;  // the program files of a fresh install of kNextVersion
};

void InstallerTest::initTestCase() {
  QVERIFY2(QFileInfo(kInstaller).isExecutable(), qPrintable(kInstaller));
  QVERIFY2(QFileInfo(kNextInstaller).isExecutable(), qPrintable(kNextInstaller));
  init();
  const Outcome outcome = run(kNextInstaller, {"--prefix", path("reference")});
  QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));
  for (const QString& name : {"quillmere", "quillmere.png"})
    m_nextFiles.insert(name, ReadFile(path("reference/") + name));
}

void InstallerTest::init() {
  m_work = std::make_unique<QTemporaryDir>(QDir::temp().filePath("quillmere-installer-XXXXXX"));
  QVERIFY(m_work->isValid());
  // The user's home and menu are the test's own.
  QDir().mkpath(path("home"));
  m_env = QProcessEnvironment::systemEnvironment();
  m_env.insert("HOME", path("home"));
  m_env.remove("XDG_DATA_HOME");
  m_env.remove("ZULSETUP_DPKG_ADMINDIR_FOR_TESTING");
}

Outcome InstallerTest::run(const QString& program, const QStringList& arguments,
                           const QString& workingDir) {
  QProcess process;
  process.setProcessEnvironment(m_env);
  process.setWorkingDirectory(workingDir);
  process.start(program, arguments);
  Outcome outcome;
  if (!process.waitForFinished(60000)) {
    outcome.errors = "did not finish: " + process.errorString();
    process.kill();
    process.waitForFinished();
    return outcome;
  }
  outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.errors = QString::fromUtf8(process.readAllStandardError());
  return outcome;
}

QString InstallerTest::installEarlierVersion() {
  const QString dir = path("app");
  const Outcome outcome = run(kInstaller, {"--prefix", dir});
  if (outcome.exitCode != 0) {
    qWarning() << outcome.errors;
    return QString();
  }
  // Trailing bytes change neither an ELF program nor a PNG image.
  for (const QString& name : {"quillmere", "quillmere.png"}) {
    QFile file(dir + "/" + name);
    if (!file.open(QIODevice::Append) || file.write("\nearlier version\n") <= 0) return QString();
  }
  QDir().mkpath(dir + "/LocalStorage/Local Storage/leveldb");
  WriteFile(dir + "/LocalStorage/Local Storage/leveldb/000003.log", "kept=yes");
  QDir().mkpath(dir + "/ZULLog");
  WriteFile(dir + "/ZULLog/shell_2026-01-01_00-00-00b.txt", "[2026-01-01 00:00::00 000] an earlier run\r\n");
  WriteFile(dir + "/ConfigureFile.xml", "<root><name url=\"https://users.example/start\"/></root>\n");
  WriteFile(dir + "/Config.db", "[Item]\nVersion=" + kVersion.toUtf8() + "\nChannel=beta\n");
  QFile::copy(kNextInstaller, dir + "/ZULsetup.exe");
  return dir;
}

bool InstallerTest::startClientOfFolder(const QString& dir, QProcess* client) {
  if (!QFile::remove(dir + "/quillmere") || !QFile::copy("/bin/sleep", dir + "/quillmere")) return false;
  client->start(dir + "/quillmere", {"60"});
  return client->waitForStarted();
}

// A first install, into a folder named with --prefix or, run from elsewhere without arguments, into
// the default folder in the user's home: the client's files, the version in Config.db, a desktop
// entry in the folder and one with its icon in the user's menu. Nothing is started.
void InstallerTest::firstInstall_data() {
  QTest::addColumn<QString>("prefix");    // --prefix, relative to the work folder; "" none
  QTest::addColumn<QString>("dataHome");  // XDG_DATA_HOME, relative to the work folder; "" unset
  QTest::newRow("--prefix, menu in XDG_DATA_HOME") << "opt/quillmere" << "data";
  QTest::newRow("--prefix with blanks") << "opt/my apps/quillmere" << "data";
  QTest::newRow("default folder, menu in ~/.local/share") << "" << "";
}

void InstallerTest::firstInstall() {
  QFETCH(QString, prefix);
  QFETCH(QString, dataHome);
  const bool withPrefix = !prefix.isEmpty();
  const QString menu = dataHome.isEmpty() ? path("home/.local/share") : path(dataHome);
  if (!dataHome.isEmpty()) m_env.insert("XDG_DATA_HOME", path(dataHome));
  // A downloaded installer, in a folder that holds no client.
  QDir().mkpath(path("downloads"));
  QVERIFY(QFile::copy(kInstaller, path("downloads/quillmere-setup.run")));
  const QString dir = withPrefix ? path(prefix) : path("home/.local/share/quillmere");

  const Outcome outcome = run(path("downloads/quillmere-setup.run"),
                              withPrefix ? QStringList{"--prefix", dir} : QStringList{}, path("downloads"));
  QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));

  QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  files.sort();
  QCOMPARE(files, kClientFiles);
  QVERIFY(QFileInfo(dir + "/quillmere").isExecutable());
  QCOMPARE(BuildId(dir + "/quillmere"), BuildId(kBuiltClient));
  QVERIFY(!BuildId(kBuiltClient).isEmpty());
  QCOMPARE(InstalledVersion(dir), kVersion);
  QVERIFY(ReadFile(dir + "/ConfigureFile.xml").contains("<name url="));
  QCOMPARE(QDir(path("downloads")).entryList(QDir::Files), QStringList{"quillmere-setup.run"});

  const QString entry = QString::fromUtf8(ReadFile(menu + "/applications/quillmere.desktop"));
  QVERIFY2(entry.startsWith("[Desktop Entry]\n"), qPrintable(entry));
  QVERIFY2(entry.contains("\nExec=\"" + dir + "/quillmere\"\n"), qPrintable(entry));
  QVERIFY2(entry.contains("\nIcon=quillmere\n"), qPrintable(entry));
  QVERIFY(entry.contains("\nType=Application\n"));
  QCOMPARE(ReadFile(menu + "/icons/hicolor/64x64/apps/quillmere.png"), ReadFile(dir + "/quillmere.png"));
  QVERIFY(ReadFile(dir + "/quillmere.png").startsWith("\x89PNG"));
  const QString ownEntry = QString::fromUtf8(ReadFile(dir + "/quillmere.desktop"));
  QVERIFY2(ownEntry.contains("\nExec=\"" + dir + "/quillmere\"\n"), qPrintable(ownEntry));
  QVERIFY2(ownEntry.contains("\nIcon=" + dir + "/quillmere.png\n"), qPrintable(ownEntry));

  // Its log lies in the new folder.
  const QStringList logs = QDir(dir + "/ZULLog").entryList({"setup_*.txt"});
  QCOMPARE(logs.size(), 1);
  QVERIFY(ReadFile(dir + "/ZULLog/" + logs.first()).contains("installed version " + kVersion.toUtf8()));
}

// The update prompt's way: the next version's installer, beside the client as "ZULsetup.exe", run
// without arguments from another working folder. The program files are the new version's, Config.db
// names it (its other lines kept), the user's data is untouched, no staging files are left.
void InstallerTest::updateInPlaceKeepsUserData() {
  const QString dir = installEarlierVersion();
  QVERIFY(!dir.isEmpty());
  const QMap<QString, QByteArray> before = Snapshot(dir);

  const Outcome outcome = run(dir + "/ZULsetup.exe", {"--no-start"}, path("home"));
  QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));

  const QMap<QString, QByteArray> after = Snapshot(dir);
  for (const QString& name : m_nextFiles.keys())
    QVERIFY2(after.value(name) == m_nextFiles.value(name), qPrintable(name));
  QCOMPARE(InstalledVersion(dir), kNextVersion);
  QCOMPARE(QSettings(dir + "/Config.db", QSettings::IniFormat).value("Item/Channel").toString(),
           QString("beta"));
  QStringList changed = Differences(before, after);
  changed.sort();
  QCOMPARE(changed, (QStringList{"changed: Config.db", "changed: quillmere", "changed: quillmere.png"}));

  // The first install logged too: the update's lines are the last ones.
  const QStringList logs = QDir(dir + "/ZULLog").entryList({"setup_*.txt"}, QDir::Files, QDir::Name);
  QVERIFY(!logs.isEmpty());
  const QByteArray log = ReadFile(dir + "/ZULLog/" + logs.last());
  const int updating = log.lastIndexOf("updating the client in " + dir.toUtf8());
  QVERIFY2(updating >= 0, log);
  QVERIFY2(log.indexOf("installed version " + kNextVersion.toUtf8(), updating) > updating, log);
  QVERIFY2(log.endsWith("\r\n"), log);
}

// An update that cannot be completed, at every stage: the folder cannot be written at all; writing
// stops part-way (a file size limit, as a full disk would); a file cannot be replaced after others
// already were; the installer itself is damaged. Each leaves the earlier version exactly as it was,
// says what failed and ends with status 2.
void InstallerTest::failedUpdateLeavesEarlierVersion_data() {
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QString>("message");
  QTest::newRow("read-only folder") << "read-only" << "cannot write into";
  QTest::newRow("write cut short") << "file size limit" << "cannot unpack";
  QTest::newRow("one file cannot be replaced") << "blocked icon" << "cannot replace";
  QTest::newRow("damaged installer") << "damaged" << "damaged";
}

void InstallerTest::failedUpdateLeavesEarlierVersion() {
  QFETCH(QString, fault);
  QFETCH(QString, message);
  const QString dir = installEarlierVersion();
  QVERIFY(!dir.isEmpty());
  const QString installer = dir + "/ZULsetup.exe";
  QString program = installer;
  QStringList arguments = {"--no-start"};
  if (fault == "read-only") {
    QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther));
    if (IsRoot()) {
      // Root writes anywhere while it holds the capabilities that override file permissions.
      program = "setpriv";
      arguments = QStringList{"--bounding-set=-dac_override,-dac_read_search,-fowner", installer} + arguments;
    }
  } else if (fault == "file size limit") {
    program = "bash";
    arguments = QStringList{"-c", "ulimit -f 64 && exec \"$0\" \"$@\"", installer} + arguments;
  } else if (fault == "blocked icon") {
    // The icon's name is taken by a folder: the program is replaced before the icon is reached.
    QVERIFY(QFile::remove(dir + "/quillmere.png"));
    QVERIFY(QDir().mkpath(dir + "/quillmere.png/in-the-way"));
  } else if (fault == "damaged") {
    QFile file(installer);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(file.size() - 1000));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(file.size() - 1000));
    QVERIFY(file.putChar(char(byte ^ 0x01)));
  }
  const QMap<QString, QByteArray> before = Snapshot(dir);

  const Outcome outcome = run(program, arguments);
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QVERIFY2(outcome.exitCode == 2, qPrintable(QString::number(outcome.exitCode) + "\n" + outcome.errors));
  QVERIFY2(outcome.errors.contains(message), qPrintable(outcome.errors));
  QVERIFY2(outcome.errors.contains("nothing was installed"), qPrintable(outcome.errors));
  const QStringList differences = Differences(before, Snapshot(dir));
  QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
  QCOMPARE(InstalledVersion(dir), kVersion);
}

// An update started by the client that fails brings the earlier client back, so the user is not
// left without it. It starts in the working folder the installer was started in, without the
// descriptors the client that started the installer left open in it.
void InstallerTest::failedUpdateStartsEarlierClientAgain() {
  const QString dir = installEarlierVersion();
  QVERIFY(!dir.isEmpty());
  // The earlier "client" notes that it was started, where, and whether it got descriptor 7.
  const QString marker = path("started");
  QVERIFY(WriteFile(dir + "/quillmere", "#!/bin/sh\n{ pwd; [ -e /proc/$$/fd/7 ] && echo 'fd 7 open'; } > '" +
                                            marker.toUtf8() + "'\n"));
  QVERIFY(QFile::setPermissions(dir + "/quillmere", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner));
  QVERIFY(QFile::remove(dir + "/quillmere.png"));
  QVERIFY(QDir().mkpath(dir + "/quillmere.png/in-the-way"));

  // Descriptor 7 stands for what the client leaves open without close-on-exec (its debugging
  // port's listening socket, which a relaunched client must be able to open again).
  const Outcome outcome = run("bash", {"-c", "exec 7<\"$0\" && exec \"$0\"", dir + "/ZULsetup.exe"},
                              path("home"));
  QCOMPARE(outcome.exitCode, 2);
  QVERIFY2(WaitUntil([&] { return !ReadFile(marker).isEmpty(); }, 10000), qPrintable(outcome.errors));
  QCOMPARE(ReadFile(marker), path("home").toUtf8() + "\n");
  QCOMPARE(InstalledVersion(dir), kVersion);
}

// The client that started the installer may take a while to end: the installer waits for every
// process running the folder's program, and only then replaces the files.
void InstallerTest::waitsForRunningClientToEnd() {
  const QString dir = installEarlierVersion();
  QVERIFY(!dir.isEmpty());
  QProcess client;
  QVERIFY(startClientOfFolder(dir, &client));
  const QByteArray earlierProgram = ReadFile(dir + "/quillmere");

  QProcess installer;
  installer.setProcessEnvironment(m_env);
  installer.start(dir + "/ZULsetup.exe", {"--no-start", "--wait", "60"});
  QByteArray errors;
  QVERIFY2(WaitUntil([&] {
    errors += installer.readAllStandardError();
    return errors.contains("waiting");
  }, 20000), errors);
  QVERIFY2(errors.contains(QByteArray::number(client.processId())), errors);
  QCOMPARE(ReadFile(dir + "/quillmere"), earlierProgram);
  QCOMPARE(InstalledVersion(dir), kVersion);

  client.kill();
  QVERIFY(client.waitForFinished());
  QVERIFY(installer.waitForFinished(30000));
  errors += installer.readAllStandardError();
  QVERIFY2(installer.exitCode() == 0, errors);
  QCOMPARE(ReadFile(dir + "/quillmere"), m_nextFiles.value("quillmere"));
  QCOMPARE(InstalledVersion(dir), kNextVersion);
}

// A second client that does not end within the waiting time: the installer installs nothing, names
// the process and ends with status 3; the running client is left alone.
void InstallerTest::refusesWhileClientKeepsRunning() {
  const QString dir = installEarlierVersion();
  QVERIFY(!dir.isEmpty());
  QProcess client;
  QVERIFY(startClientOfFolder(dir, &client));
  const QMap<QString, QByteArray> before = Snapshot(dir);

  const Outcome outcome = run(dir + "/ZULsetup.exe", {"--no-start", "--wait", "1"});
  QVERIFY2(outcome.exitCode == 3, qPrintable(outcome.errors));
  QVERIFY2(outcome.errors.contains("still running"), qPrintable(outcome.errors));
  QVERIFY2(outcome.errors.contains(QString::number(client.processId())), qPrintable(outcome.errors));
  QCOMPARE(client.state(), QProcess::Running);
  const QStringList differences = Differences(before, Snapshot(dir));
  QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
  client.kill();
  client.waitForFinished();
}

// A machine whose package database lacks Qt WebEngine's core library: the installer names the
// missing Debian package and how to install it, and installs nothing, neither a first install nor
// an update.
void InstallerTest::missingWebEngineRuntimeInstallsNothing_data() {
  QTest::addColumn<bool>("update");
  QTest::newRow("first install") << false;
  QTest::newRow("update") << true;
}

void InstallerTest::missingWebEngineRuntimeInstallsNothing() {
  QFETCH(bool, update);
  const QByteArray status = ReadFile("/var/lib/dpkg/status");
  if (status.isEmpty()) QSKIP("no dpkg database on this machine");
  // The same database without the package's record.
  QString without;
  for (const QString& record : QString::fromUtf8(status).split("\n\n")) {
    if (!record.startsWith("Package: libqt5webenginecore5\n")) without += record + "\n\n";
  }
  QVERIFY(without.size() < status.size());
  QDir().mkpath(path("dpkg"));
  QVERIFY(WriteFile(path("dpkg/status"), without.toUtf8()));

  QString dir = path("new-folder");
  QString installer = kInstaller;
  QStringList arguments = {"--prefix", dir};
  QMap<QString, QByteArray> before;
  if (update) {
    dir = installEarlierVersion();
    QVERIFY(!dir.isEmpty());
    installer = dir + "/ZULsetup.exe";
    arguments = QStringList{"--no-start"};
    before = Snapshot(dir);
  }
  m_env.insert("ZULSETUP_DPKG_ADMINDIR_FOR_TESTING", path("dpkg"));

  const Outcome outcome = run(installer, arguments);
  QVERIFY2(outcome.exitCode == 4, qPrintable(outcome.errors));
  QVERIFY2(outcome.errors.contains("Qt WebEngine"), qPrintable(outcome.errors));
  QVERIFY2(outcome.errors.contains("apt-get install libqt5webenginecore5)"), qPrintable(outcome.errors));
  QVERIFY2(!outcome.errors.contains("libqt5webenginewidgets5"), qPrintable(outcome.errors));
  if (update) {
    const QStringList differences = Differences(before, Snapshot(dir));
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
  } else {
    QVERIFY(!QFileInfo::exists(dir));
    QVERIFY(!QFileInfo::exists(path("home/.local/share/applications")));
  }
}

// `cmake --install` lays out the same application folder, and nothing else: no test or benchmark
// program. Config.db carries the project's version; the desktop entry names the folder.
void InstallerTest::cmakeInstallLaysOutApplicationFolder() {
  const QString dir = path("installed");
  QProcess cmake;
  cmake.start(QStringLiteral(QUILLMERE_CMAKE_COMMAND), {"--install", QStringLiteral(QUILLMERE_BUILD_DIR),
                                                        "--prefix", dir});
  QVERIFY(cmake.waitForFinished(60000));
  QVERIFY2(cmake.exitCode() == 0, cmake.readAllStandardError());

  QStringList files;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
  files.sort();
  QCOMPARE(files, kClientFiles);
  QCOMPARE(InstalledVersion(dir), kVersion);
  QCOMPARE(BuildId(dir + "/quillmere"), BuildId(kBuiltClient));
  const QString entry = QString::fromUtf8(ReadFile(dir + "/quillmere.desktop"));
  QVERIFY2(entry.contains("\nExec=\"" + dir + "/quillmere\"\n"), qPrintable(entry));
  QVERIFY2(entry.contains("\nIcon=" + dir + "/quillmere.png\n"), qPrintable(entry));
}

QTEST_GUILESS_MAIN(InstallerTest)
#include "tst_installer.moc"
