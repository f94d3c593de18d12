/*
 * Table-driven checks of ParseVersionReply on raw reply bytes: each row gives a body, the expected
 * offer flag, the start of the logged refusal, and the digest and signature the offer must carry.
 * The installed version passed is 1.0 and every built reply offers 2.0. So only the URL, the extra
 * fields, the size and the body's form decide each row.
 */
#include <QtTest>

#include "update/version_reply.h"

// What a version reply offers, read by the pure parser (the rules against the real service are in
// tst_cmyhttps): the installer's URL scheme, the verification fields and the size cap.
class TestVersionReply : public QObject {
  Q_OBJECT

 private slots:
  void offer_data();
  void offer();
};

void TestVersionReply::offer_data() {
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("offered");
  QTest::addColumn<QString>("refusal");  // start of the logged reason, empty for a plain stop
  QTest::addColumn<QByteArray>("sha256");
  QTest::addColumn<QByteArray>("signature");

  // Builds the reply around a given URL; `extra` is spliced in raw after the url field, so it must
  // start with a comma to keep the JSON valid.
  auto data = [](const QByteArray& url, const QByteArray& extra = {}) {
    return "{\"data\":{\"platform\":\"WIN\",\"version\":\"2.0\",\"level\":1,\"url\":\"" + url +
           "\"" + extra + "}}";
  };
  QTest::newRow("https") << data("https://example.test/a.exe") << true << "" << QByteArray()
                         << QByteArray();
  QTest::newRow("with digest and signature")
      << data("https://example.test/a.exe", ",\"sha256\":\"AB12\",\"signature\":\"c2ln\"") << true
      << "" << QByteArray("AB12") << QByteArray("c2ln");
  // A digest given as a number still yields an offer, with an empty sha256 rather than a refusal.
  QTest::newRow("non-string digest reads as none")
      << data("https://example.test/a.exe", ",\"sha256\":12") << true << "" << QByteArray()
      << QByteArray();
  QTest::newRow("http") << data("http://example.test/a.exe") << false << "installer URL is not https"
                        << QByteArray() << QByteArray();
  QTest::newRow("HTTPS in capitals") << data("HTTPS://example.test/a.exe") << true << ""
                                     << QByteArray() << QByteArray();
  QTest::newRow("file") << data("file:///tmp/a.exe") << false << "installer URL is not https"
                        << QByteArray() << QByteArray();
  QTest::newRow("https without host") << data("https:///a.exe") << false
                                      << "installer URL is not https" << QByteArray() << QByteArray();
  QTest::newRow("relative") << data("/a.exe") << false << "installer URL is not https"
                            << QByteArray() << QByteArray();
  // The padding alone is 1 << 20 bytes of 'x', so with the JSON around it the body runs past the
  // parser's size cap.
  QTest::newRow("just over the cap")
      << data("https://example.test/a.exe", ",\"x\":\"" + QByteArray(1 << 20, 'x') + "\"") << false
      << "version reply larger than" << QByteArray() << QByteArray();
  // Bytes that do not parse as JSON stop without an offer and log no refusal.
  QTest::newRow("not JSON") << QByteArray("\xff\xfe{") << false << "" << QByteArray() << QByteArray();
}

void TestVersionReply::offer() {
  QFETCH(QByteArray, reply);
  QFETCH(bool, offered);
  QFETCH(QString, refusal);
  QFETCH(QByteArray, sha256);
  QFETCH(QByteArray, signature);
  const UpdateOffer offer = ParseVersionReply(reply, "1.0");
  QCOMPARE(offer.offered, offered);
  // An empty expected refusal demands none at all; otherwise only the prefix must match, and the
  // actual text is printed on failure.
  QVERIFY2(refusal.isEmpty() ? offer.refusal.isEmpty() : offer.refusal.startsWith(refusal),
           qPrintable(offer.refusal));
  QCOMPARE(offer.sha256, sha256);
  QCOMPARE(offer.signature, signature);
}

QTEST_GUILESS_MAIN(TestVersionReply)
#include "tst_versionreply.moc"
