// What ClientProfile reads from ConfigureFile.xml and Config.db, and the operating-system line it
// logs: a copy of profile_probe runs in a private application folder holding the row's files.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTextCodec>
#include <QtTest>

#include "tests/support/private_app_dir.h"

namespace {

// How a row's file appears beside the program.
enum class Form { File, Missing, Folder };

// Builds the row's file beside the program: File writes `content`, Missing writes nothing, and
// Folder makes a directory of that name, so the reader meets a folder where it expects a file.
void Place(const PrivateAppDir& home, const QString& name, Form form, const QByteArray& content) {
  if (form == Form::Folder) {
    QDir().mkpath(home.filePath(name));
  } else if (form == Form::File) {
    QFile file(home.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
}

// Collects one probe run: the parsed JSON line, the probe's standard error, where its debug lines
// appear, and a message for a failed run.
struct Learned {
  QJsonObject fields;  // startUrl, version, osName
  QString debugOutput;
  QString failure;
};

// Runs the probe with the row's files. False, with `failure` set, when it crashes, hangs or prints
// something other than its JSON line.
bool RunProbe(const PrivateAppDir& home, Learned* learned) {
  QProcess probe;
  probe.setProcessEnvironment(home.environment());
  probe.start(home.program(), QStringList());
  // A hang past 30 seconds, a crash or a nonzero exit code all count as failure, so a hostile file
  // that wrecks the probe fails the row instead of stalling the test.
  if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
      probe.exitCode() != 0) {
    learned->failure = "the probe crashed or hung: " + probe.errorString();
    return false;
  }
  const QByteArray output = probe.readAllStandardOutput();
  // Output that is not a JSON object parses to an empty object, so the key checks below fail and
  // the raw output is reported.
  learned->fields = QJsonDocument::fromJson(output).object();
  learned->debugOutput = QString::fromUtf8(probe.readAllStandardError());
  // Set before the check so it is ready whenever the three keys are not all present; after a
  // success it is simply not used.
  learned->failure = "unexpected output: " + QString::fromUtf8(output);
  return learned->fields.contains("startUrl") && learned->fields.contains("version") &&
         learned->fields.contains("osName");
}

// Gives `text` in the named encoding, so rows can store files that are not UTF-8; the codec name
// must be one QTextCodec knows.
QByteArray Encoded(const char* codec, const QString& text) {
  return QTextCodec::codecForName(codec)->fromUnicode(text);
}

}  // namespace

// Registers Form with Qt's meta-type system so it can be a column type for QTest::addColumn and
// QFETCH.
Q_DECLARE_METATYPE(Form)

class TestClientProfile : public QObject {
  Q_OBJECT

 private slots:
  void startUrl_data();
  void startUrl();
  void refusedConfigureFile_data();
  void refusedConfigureFile();
  void installedVersion_data();
  void installedVersion();
  void operatingSystemLine();
};

// Each row names the start address the probe must report; an empty string means the file gives
// none.
void TestClientProfile::startUrl_data() {
  QTest::addColumn<Form>("form");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("startUrl");

  // The &amp; entity is decoded, so the expected address holds a plain ampersand.
  QTest::newRow("name first") << Form::File
      << QByteArray(R"(<?xml version="1.0"?><root><name url="https://app.test/start?a=1&amp;b=2"/></root>)")
      << "https://app.test/start?a=1&b=2";
  // Whitespace-only text before the first element does not count, unlike the non-blank text of a
  // later row.
  QTest::newRow("blank text before name") << Form::File
      << QByteArray("<root>\n  \t\r\n<name url=\"http://127.0.0.1:8443/\"/>\n</root>\n")
      << "http://127.0.0.1:8443/";
  // The attribute is neither trimmed nor checked as an address.
  QTest::newRow("url taken as written") << Form::File
      << QByteArray(R"(<root><name url="  not a url  "/></root>)") << "  not a url  ";
  // The root's own name does not matter, and only the first name element is read.
  QTest::newRow("any root name, later children ignored") << Form::File
      << QByteArray(R"(<cfg><name url="first"/><name url="second"/><!-- x --></cfg>)") << "first";
  QTest::newRow("Chinese, UTF-8") << Form::File
      << QString(R"(<root><name url="http://例子.test/首页"/></root>)").toUtf8()
      << "http://例子.test/首页";
  // The XML declaration's encoding decides how the bytes are read, so GBK bytes give the same
  // address as the UTF-8 row.
  QTest::newRow("Chinese, GBK declared") << Form::File
      << Encoded("GBK", R"(<?xml version="1.0" encoding="GBK"?><root><name url="http://例子.test/首页"/></root>)")
      << "http://例子.test/首页";
  QTest::newRow("UTF-16 with byte order mark") << Form::File
      << Encoded("UTF-16", R"(<root><name url="http://u16.test/"/></root>)")  // BOM included
      << "http://u16.test/";

  // From here on the address must come out empty: only the root's first child is read, it must be
  // an element spelled exactly "name" with a url attribute, and a comment, processing instruction,
  // other element or text ahead of it voids it.
  QTest::newRow("comment before name") << Form::File
      << QByteArray(R"(<root><!-- start --><name url="u"/></root>)") << "";
  QTest::newRow("processing instruction before name") << Form::File
      << QByteArray(R"(<root><?note x?><name url="u"/></root>)") << "";
  QTest::newRow("other element before name") << Form::File
      << QByteArray(R"(<root><other/><name url="u"/></root>)") << "";
  QTest::newRow("text before name") << Form::File
      << QByteArray(R"(<root>text<name url="u"/></root>)") << "";
  QTest::newRow("Name in other case") << Form::File
      << QByteArray(R"(<root><Name url="u"/></root>)") << "";
  QTest::newRow("name without url") << Form::File << QByteArray("<root><name/></root>") << "";
  QTest::newRow("root without children") << Form::File << QByteArray("<root/>") << "";
  // A document that is not well-formed gives nothing, even though an element named "name" with a
  // url opens first.
  QTest::newRow("not well-formed") << Form::File
      << QByteArray(R"(<root><name url="u"></root>)") << "";
  QTest::newRow("empty file") << Form::File << QByteArray() << "";
  // The length is given because the bytes start with a zero byte, which would end a plain C string
  // at once.
  QTest::newRow("binary garbage") << Form::File << QByteArray("\x00\xff\xfe<\x01name", 9) << "";
  // An absent file and a folder in its place give an empty address, not a failed run.
  QTest::newRow("missing") << Form::Missing << QByteArray() << "";
  QTest::newRow("folder in its place") << Form::Folder << QByteArray() << "";

  // Hostile files: an entity that refers to a local file is not read into the address (the file is
  // refused as a whole), and an entity bomb neither hangs the program nor exhausts its memory.
  QTest::newRow("external entity") << Form::File
      << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE root [<!ENTITY secret SYSTEM "file:///etc/hostname">]>)"
                    R"(<root><name url="x&secret;"/></root>)")
      << "";
  // Each entity doubles the one before: e1 is "haha" (4 bytes) and eN is 2^(N+1) bytes, so e29
  // would expand to 2^30 bytes, 1 GiB, from a file under 1 KB.
  QByteArray bomb = R"(<?xml version="1.0"?><!DOCTYPE root [<!ENTITY e0 "ha">)";
  for (int i = 1; i < 30; ++i)
    bomb += QString(R"(<!ENTITY e%1 "&e%2;&e%2;">)").arg(i).arg(i - 1).toLatin1();
  bomb += R"(]><root><name url="&e29;"/></root>)";
  QTest::newRow("entity bomb") << Form::File << bomb << "";
}

void TestClientProfile::startUrl() {
  QFETCH(Form, form);
  QFETCH(QByteArray, content);
  QFETCH(QString, startUrl);
  // Each row gets a fresh private folder holding a copy of the probe, so no file or log from
  // another row lies beside it.
  PrivateAppDir home(PROFILE_PROBE);
  QVERIFY(home.isValid());
  Place(home, "ConfigureFile.xml", form, content);

  Learned learned;
  // Every row must still run to a JSON line; only the address differs.
  QVERIFY2(RunProbe(home, &learned), qPrintable(learned.failure));
  QCOMPARE(learned.fields.value("startUrl").toString(), startUrl);
}

// `<root><name url="u"/><!-- x... --></root>` filled up to `size` bytes.
static QByteArray PaddedConfigureFile(int size) {
  // Head plus tail is 37 bytes, so for 65536 the filler is 65499 'x' and the result is exactly
  // `size` bytes. The filler sits inside a comment after the name element, so the document stays
  // well-formed and its address stays "u".
  const QByteArray head = R"(<root><name url="u"/><!-- )", tail = " --></root>";
  return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// Each row gives the expected address and the text its single refusal line must contain; an empty
// reason means the log must hold no refusal line at all.
void TestClientProfile::refusedConfigureFile_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("startUrl");
  QTest::addColumn<QString>("reason");  // what the log line says; empty: no line

  // One short entity used many times: a small file that would give a start address hundreds of
  // times its own size.
  QByteArray manyUses = R"(<?xml version="1.0"?><!DOCTYPE root [<!ENTITY e ")" + QByteArray(1000, 'a') +
                        R"(">]><root><name url=")";
  for (int i = 0; i < 500; ++i)
    manyUses += "&e;";
  manyUses += R"("/></root>)";
  // A document type declaration is refused even with no entities and even in UTF-16, and a refusal
  // gives an empty address.
  QTest::newRow("one entity used many times") << manyUses << "" << "document type";
  QTest::newRow("document type without entities")
      << QByteArray(R"(<!DOCTYPE root><root><name url="u"/></root>)") << "" << "document type";
  QTest::newRow("document type in UTF-16")
      << Encoded("UTF-16", R"(<!DOCTYPE root [<!ENTITY e "x">]><root><name url="&e;"/></root>)") << ""
      << "document type";
  // The limit is inclusive: exactly 65536 bytes is read normally, while 65537 is refused.
  QTest::newRow("64 KiB") << PaddedConfigureFile(64 * 1024) << "u" << "";
  QTest::newRow("one byte more than 64 KiB") << PaddedConfigureFile(64 * 1024 + 1) << ""
                                             << "larger than 65536 bytes";
  // 16 << 20 is 16 MiB, refused with the same size reason.
  QTest::newRow("16 MiB") << PaddedConfigureFile(16 << 20) << "" << "larger than 65536 bytes";
}

// A refused file gives no start address, as a broken one does, and the log says why.
void TestClientProfile::refusedConfigureFile() {
  QFETCH(QByteArray, content);
  QFETCH(QString, startUrl);
  QFETCH(QString, reason);
  PrivateAppDir home(PROFILE_PROBE);
  QVERIFY(home.isValid());
  Place(home, "ConfigureFile.xml", Form::File, content);

  Learned learned;
  QVERIFY2(RunProbe(home, &learned), qPrintable(learned.failure));
  QCOMPARE(learned.fields.value("startUrl").toString(), startUrl);

  // The probe writes its log into ZULLog beside the program, and the first file listed there is
  // read.
  const QDir logDir(home.filePath("ZULLog"));
  QFile log(logDir.filePath(logDir.entryList(QDir::Files).value(0)));
  QVERIFY(log.open(QIODevice::ReadOnly));
  // The log's lines end in CR LF; only lines naming a refusal of ConfigureFile.xml are kept.
  const QStringList refusals =
      QString::fromUtf8(log.readAll()).split("\r\n").filter("ConfigureFile.xml refused");
  if (reason.isEmpty()) {
    QCOMPARE(refusals, QStringList());
  } else {
    // Exactly one refusal line is allowed, so a file refused twice fails the row just as one that
    // is never refused does.
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals.first().contains(reason), qPrintable(refusals.first()));
  }
}

// `keys` is the expected list of every key the probe found, each written as section/key, as its
// debug line prints it; "()" means none.
void TestClientProfile::installedVersion_data() {
  QTest::addColumn<Form>("form");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("version");
  QTest::addColumn<QString>("keys");  // the list in the "Find Key: " debug line

  QTest::newRow("Item/Version") << Form::File << QByteArray("[Item]\nVersion=1.2.0\n") << "1.2.0"
                                << R"(("Item/Version"))";
  QTest::newRow("CR LF, no last line end") << Form::File << QByteArray("[Item]\r\nVersion=1.0.3")
                                           << "1.0.3" << R"(("Item/Version"))";
  QTest::newRow("not a number") << Form::File << QByteArray("[Item]\nVersion=beta 7\n") << "beta 7"
                                << R"(("Item/Version"))";
  // The keys come sorted, not in file order: Other/Version is listed last though it is written
  // first.
  QTest::newRow("other keys and sections") << Form::File
      << QByteArray("[Other]\nVersion=9.9\n[Item]\nName=client\nVersion=2.0\n") << "2.0"
      << R"(("Item/Name", "Item/Version", "Other/Version"))";
  // Section and key names are case-sensitive: a differently cased match yields no version.
  QTest::newRow("section in other case") << Form::File << QByteArray("[item]\nVersion=1.2.0\n")
                                         << "" << R"(("item/Version"))";
  QTest::newRow("key in other case") << Form::File << QByteArray("[Item]\nversion=1.2.0\n") << ""
                                     << R"(("Item/version"))";
  // A key before any section is listed bare, with no section prefix.
  QTest::newRow("Version outside Item") << Form::File << QByteArray("Version=1.2.0\n") << ""
                                        << R"(("Version"))";
  // Empty, unreadable, missing and folder forms all give no keys and an empty version without
  // failing the run.
  QTest::newRow("empty file") << Form::File << QByteArray() << "" << "()";
  QTest::newRow("binary garbage") << Form::File << QByteArray("\x00\xff\xfe\x01", 4) << "" << "()";
  QTest::newRow("missing") << Form::Missing << QByteArray() << "" << "()";
  QTest::newRow("folder in its place") << Form::Folder << QByteArray() << "" << "()";
}

// Config.db is only read: it keeps its bytes and nothing new appears beside it.
void TestClientProfile::installedVersion() {
  QFETCH(Form, form);
  QFETCH(QByteArray, content);
  QFETCH(QString, version);
  QFETCH(QString, keys);
  PrivateAppDir home(PROFILE_PROBE);
  QVERIFY(home.isValid());
  Place(home, "Config.db", form, content);
  // Taken after Place, so the row's own Config.db is part of the expected listing.
  const QStringList before = QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);

  Learned learned;
  QVERIFY2(RunProbe(home, &learned), qPrintable(learned.failure));
  QCOMPARE(learned.fields.value("version").toString(), version);
  // The trailing line feed makes the whole list match, not just its beginning.
  QVERIFY2(learned.debugOutput.contains("Find Key:  " + keys + "\n"), qPrintable(learned.debugOutput));

  QStringList after = QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  // The log folder is the one entry the probe may add.
  after.removeAll("ZULLog");
  QCOMPARE(after, before);
  // Only a placed file has bytes to compare.
  if (form == Form::File) {
    QFile file(home.filePath("Config.db"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
  }
}

// One shell line per process, "操作系统是：" and the system's own name, in UTF-8 whatever the locale.
void TestClientProfile::operatingSystemLine() {
  PrivateAppDir home(PROFILE_PROBE);
  QVERIFY(home.isValid());
  Learned learned;
  QVERIFY2(RunProbe(home, &learned), qPrintable(learned.failure));
  // The reported name must equal Qt's pretty product name for this system.
  QCOMPARE(learned.fields.value("osName").toString(), QSysInfo::prettyProductName());

  const QDir logDir(home.filePath("ZULLog"));
  const QStringList files = logDir.entryList(QDir::Files);
  // One log file, and with a single CR LF in it the operating-system line is the only line logged.
  QCOMPARE(files.size(), 1);
  QFile log(logDir.filePath(files.first()));
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QByteArray content = log.readAll();
  QCOMPARE(content.count("\r\n"), 1);
  // Only the text after the bracketed prefix is compared, and it must be UTF-8 bytes whatever
  // locale the probe ran under.
  QVERIFY(content.endsWith("] " + QString("操作系统是：").toUtf8() +
                           QSysInfo::prettyProductName().toUtf8() + "\r\n"));
}

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestClientProfile)
#include "tst_client_profile.moc"
