/*
 * Table-driven checks of the profile_text formatters: MemoryText turns byte counts into a line of
 * GB figures with two decimals, NarrowWide converts UTF-16 to UTF-8, and AdapterText puts "||"
 * after each adapter name, or gives a fixed error text when listing failed.
 */
#include <QtTest>

#include "system/profile_text.h"

class TestProfileText : public QObject {
  Q_OBJECT

 private slots:
  void memoryText_data();
  void memoryText();
  void narrowWide_data();
  void narrowWide();
  void adapterText_data();
  void adapterText();
};

namespace {
const quint64 kMiB = quint64(1) << 20;
const quint64 kGiB = quint64(1) << 30;
}  // namespace

void TestProfileText::memoryText_data() {
  QTest::addColumn<quint64>("total");
  QTest::addColumn<quint64>("available");
  QTest::addColumn<QString>("text");
  // Bytes beyond a whole MiB are dropped first: 7×1024+921 = 8089 MiB is 7.899 GB, shown as 7.90;
  // 3×1024+224 = 3296 MiB is 3.219 GB, shown as 3.22.
  QTest::newRow("7.90 and 3.22") << 7 * kGiB + 921 * kMiB + 300 << 3 * kGiB + 224 * kMiB + 77
                                 << "total 7.90 GB (3.22 GB available)";
  QTest::newRow("exactly 16 GiB") << 16 * kGiB << quint64(0) << "total 16.00 GB (0.00 GB available)";
  // 1023 MiB is 0.999 GB, which two decimals round up to 1.00: only the cut to whole MiB
  // truncates.
  QTest::newRow("one byte short of 1 GiB is cut to 1023 MiB")
      << kGiB - 1 << kGiB - 1 << "total 1.00 GB (1.00 GB available)";
  // Less than 1 MiB is 0 MiB, so both figures read 0.00.
  QTest::newRow("one byte short of 1 MiB is cut to nothing")
      << kMiB - 1 << kMiB - 1 << "total 0.00 GB (0.00 GB available)";
  // 1018 MiB and 5 MiB sit just below a rounding step (1018/1024 < .995, 5/1024 < .005); the bytes
  // beyond the whole MiB would carry them over it.
  QTest::newRow("sub-MiB bytes never round up a figure")
      << kGiB + 1018 * kMiB + kMiB - 1 << 5 * kMiB + kMiB - 1 << "total 1.99 GB (0.00 GB available)";
  // 1024 GiB plus 512 MiB gives 1024.50: large figures stay in GB, with no digit separators.
  QTest::newRow("large machine") << 1024 * kGiB + 512 * kMiB << 3 * kGiB
                                 << "total 1024.50 GB (3.00 GB available)";
}

void TestProfileText::memoryText() {
  QFETCH(quint64, total);
  QFETCH(quint64, available);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(profile_text::MemoryText(total, available)), text);
}

void TestProfileText::narrowWide_data() {
  QTest::addColumn<QString>("wide");
  QTest::addColumn<QByteArray>("utf8");
  QTest::newRow("ascii") << QStringLiteral("Virtio GPU") << QByteArray("Virtio GPU");
  // U+4E00 has a zero low byte: keeping only low bytes would have cut the text after the first
  // character.
  QTest::newRow("chinese name") << QStringLiteral("一号显卡") << QByteArray("\xe4\xb8\x80\xe5\x8f\xb7\xe6\x98\xbe\xe5\x8d\xa1");
  QTest::newRow("latin-1 range") << QStringLiteral("Gr\u00e4fik") << QByteArray("Gr\xc3\xa4" "fik");
  // A character beyond the BMP is a surrogate pair in UTF-16 and must become one 4-byte UTF-8
  // sequence.
  QTest::newRow("outside the BMP") << QString::fromUtf8("GPU \xf0\x9f\x98\x80") << QByteArray("GPU \xf0\x9f\x98\x80");
  QTest::newRow("empty") << QString() << QByteArray();
}

void TestProfileText::narrowWide() {
  QFETCH(QString, wide);
  QFETCH(QByteArray, utf8);
  QCOMPARE(QByteArray::fromStdString(profile_text::NarrowWide(wide.toStdU16String())), utf8);
}

void TestProfileText::adapterText_data() {
  QTest::addColumn<bool>("listed");
  QTest::addColumn<QStringList>("descriptions");
  QTest::addColumn<QString>("text");
  // A failed enumeration gives a fixed text and ignores the descriptions passed.
  QTest::newRow("enumeration failed") << false << QStringList{"ignored"} << "get GUI error";
  // Success with no adapter gives an empty text, not the error text.
  QTest::newRow("no adapter") << true << QStringList{} << "";
  // Each name is followed by "||", the last one too.
  QTest::newRow("hardware and software adapter")
      << true << QStringList{"NVIDIA GeForce GTX 1060", "Basic Render Driver"}
      << "NVIDIA GeForce GTX 1060||Basic Render Driver||";
  QTest::newRow("chinese name kept whole") << true << QStringList{"一号显卡"} << "一号显卡||";
}

void TestProfileText::adapterText() {
  QFETCH(bool, listed);
  QFETCH(QStringList, descriptions);
  QFETCH(QString, text);
  std::vector<std::u16string> wide;
  for (const QString& description : descriptions)
    wide.push_back(description.toStdU16String());
  // The result is read as UTF-8, so the Chinese row checks that the name survives the conversion
  // whole.
  QCOMPARE(QString::fromUtf8(profile_text::AdapterText(listed, wide).c_str()), text);
}

QTEST_GUILESS_MAIN(TestProfileText)
#include "tst_profile_text.moc"
