// The announcement kept for the next start: only this executable's own comes back, and a file or
// folder that cannot be used costs the wait, nothing else.
#include <QtTest>

#include "cef/announcement_cache.h"
#include "cef/bridge_wire.h"

using cef_internal::AnnouncementCache;

class TestAnnouncementCache : public QObject {
  Q_OBJECT

 private slots:
  void keptForTheSameExecutable();
  void unusableFiles_data();
  void unusableFiles();
  void folderCannotBeMade();
  void digestNamesOneAnnouncement();
};

namespace {

// The script holds a non-ASCII character and a "//", so the exact-equality check shows the saved
// bytes return unchanged.
const QByteArray kHello = R"({"op":"hello","extensions":[{"name":"v8/app","script":"var app; // 对"}]})";

QString keptFile(const QTemporaryDir& dir) { return dir.filePath(AnnouncementCache::kFileName); }

}  // namespace

void TestAnnouncementCache::keptForTheSameExecutable() {
  QTemporaryDir dir;
  // Each check uses a new AnnouncementCache on the same folder, so load must read what an earlier
  // instance saved to disk.
  AnnouncementCache(dir.path()).save(kHello);
  QCOMPARE(AnnouncementCache(dir.path()).load(), kHello);
  // Profile folders Chromium has not made yet are made.
  AnnouncementCache(dir.filePath("new/profile")).save(kHello);
  QCOMPARE(AnnouncementCache(dir.filePath("new/profile")).load(), kHello);
}

void TestAnnouncementCache::unusableFiles_data() {
  QTest::addColumn<QByteArray>("from");
  QTest::addColumn<QByteArray>("to");
  // Prefixing "/old" to the stored executable path makes the file name another executable.
  QTest::newRow("another executable") << QByteArray("\"executable\":\"") << QByteArray("\"executable\":\"/old");
  QTest::newRow("not JSON") << QByteArray("{") << QByteArray("[");
  QTest::newRow("no announcement") << QByteArray("\"hello\"") << QByteArray("\"other\"");
  // The spaces alone are kMaxAnswerBytes long, so the edited file exceeds that limit.
  QTest::newRow("larger than an announcement may be") << QByteArray("var app;")
                                                      << QByteArray(bridge_wire::kMaxAnswerBytes, ' ');
}

void TestAnnouncementCache::unusableFiles() {
  QFETCH(QByteArray, from);
  QFETCH(QByteArray, to);
  QTemporaryDir dir;
  AnnouncementCache(dir.path()).save(kHello);
  QFile file(keptFile(dir));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QByteArray text = file.readAll();
  file.close();
  // This check ensures that each row really edits the saved file, so a row cannot pass on an
  // unchanged file.
  QVERIFY(text.contains(from));
  text.replace(from, to);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
  file.close();
  // An empty QByteArray is the expected result of load for every unusable file.
  QCOMPARE(AnnouncementCache(dir.path()).load(), QByteArray());
}

// A profile folder that cannot be made (a file is in the way) keeps nothing and breaks nothing.
void TestAnnouncementCache::folderCannotBeMade() {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("profile"));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  AnnouncementCache(blocker.fileName()).save(kHello);
  QCOMPARE(AnnouncementCache(blocker.fileName()).load(), QByteArray());
  // Only the blocking file is left, so save created nothing beside it.
  QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"profile"});
}

void TestAnnouncementCache::digestNamesOneAnnouncement() {
  // The variable is cleared first, so the initial check sees no exported digest.
  qunsetenv(AnnouncementCache::kVariable);
  QVERIFY(!AnnouncementCache::isExported(kHello));
  AnnouncementCache::exportDigest(kHello);
  QVERIFY(AnnouncementCache::isExported(kHello));
  // Changing a single letter of the announcement must fail the check, and so must an empty
  // announcement.
  QVERIFY(!AnnouncementCache::isExported(QByteArray(kHello).replace("app", "apq")));
  QVERIFY(!AnnouncementCache::isExported(QByteArray()));
}

QTEST_GUILESS_MAIN(TestAnnouncementCache)
#include "tst_announcement_cache.moc"
