#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "local_update_service.h"
#include "message_box_closer.h"
#include "read_only_folder.h"
#include "ui/downloadform.h"
#include "ui/updatefrm.h"
#include "update/cmyhttps.h"
#include "update/curl_library.h"
#include "update/update_files.h"

namespace {

const QString kEarlierInstaller = QStringLiteral("#!/bin/sh\necho earlier installer\n");
const QString kStart = QStringLiteral("开始下载");
const QString kReady = QStringLiteral("立即更新");
const int kDownloadTimeoutMs = 30000;

const QString kToolsDir = QStringLiteral(QUILLMERE_TOOLS_DIR);
const QString kRejectedPrefix = QStringLiteral("安装包校验失败：");
const QString kUnwritablePrefix = QStringLiteral("无法保存安装包：");

// Leaves the enclosing test function when a helper it called has failed.
#define RETURN_IF_FAILED()           \
  do {                               \
    if (QTest::currentTestFailed()) \
      return;                        \
  } while (false)

QString AppDir() { return QCoreApplication::applicationDirPath(); }
QString MarkerPath() { return AppDir() + "/ZULsetup.ran"; }
const QStringList kPartFiles{"ZULsetup.exe.part", "ZULsetup.exe.part.json"};
const char kDownloadChildVariable[] = "TST_CMYHTTPS_DOWNLOAD_CHILD_OF";

QByteArray TestSigningKey() {
  QFile key(kToolsDir + "/testca/signing.pub.pem");
  return key.open(QIODevice::ReadOnly) ? key.readAll() : QByteArray();
}

QList<QFileInfo> ShellLogFiles() {
  return QDir(AppDir() + "/ZULLog").entryInfoList({"shell_*"}, QDir::Files);
}

// How long each shell log was when the running test function began: lines written before then (by
// earlier functions or earlier runs of this program) never count for it.
QHash<QString, qint64> g_shellLogSizesAtStart;

void MarkShellLogStart() {
  g_shellLogSizesAtStart.clear();
  for (const QFileInfo& file : ShellLogFiles())
    g_shellLogSizesAtStart.insert(file.filePath(), file.size());
}

// The log lines the client (and any client process the test started) wrote during this function.
QString ShellLog() {
  QString text;
  for (const QFileInfo& file : ShellLogFiles()) {
    QFile log(file.filePath());
    if (log.open(QIODevice::ReadOnly) && log.seek(g_shellLogSizesAtStart.value(file.filePath())))
      text += QString::fromUtf8(log.readAll());
  }
  return text;
}

template <class T>
QList<T*> TopLevel() {
  QList<T*> found;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* typed = qobject_cast<T*>(widget))
      found << typed;
  }
  return found;
}

UpdateFrm* Prompt() {
  const QList<UpdateFrm*> prompts = TopLevel<UpdateFrm>();
  return prompts.isEmpty() ? nullptr : prompts.first();
}

QPushButton* Button(UpdateFrm* prompt) { return prompt->findChild<QPushButton*>(); }

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Files in the application folder that a download left behind besides the installer itself.
QStringList Leftovers() {
  QStringList names = QDir(AppDir()).entryList({"ZULsetup*"}, QDir::Files | QDir::Hidden);
  names.removeAll("ZULsetup.exe");
  names.removeAll("ZULsetup.ran");
  return names;
}

// The "sha256" and "signature" fields for a file, made by the signing tool with the test key.
QJsonObject SignedFields(const QString& path) {
  QProcess sign;
  sign.start(kToolsDir + "/sign_installer.sh", {"sign", kToolsDir + "/testca/signing.key", path});
  if (!sign.waitForFinished(30000) || sign.exitCode() != 0)
    return {};
  return QJsonDocument::fromJson(sign.readAllStandardOutput()).object();
}

QByteArray OfferReply(const QString& url, const QJsonObject& extra = {},
                      const QString& version = "1.3.0") {
  QJsonObject data{{"platform", "WIN"}, {"version", version}, {"url", url},
                   {"level", 1}, {"description", "<b>faster</b> start"}};
  for (auto it = extra.begin(); it != extra.end(); ++it)
    data.insert(it.key(), it.value());
  return QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// A host name that no resolver can find: longer than DNS allows (255 octets), so the lookup fails on
// this machine without a query leaving it.
QString UnresolvableOrigin() {
  const QString label(63, 'q');
  return "https://" + QStringList{label, label, label, label, "invalid"}.join('.');
}

// An address on 127.0.0.1 where nothing listens.
QString RefusingOrigin() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost);
  return QString("https://127.0.0.1:%1").arg(server.serverPort());
}

// Whether this process has a library whose file name starts with `prefix` mapped.
bool Mapped(const QByteArray& prefix) {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly))
    return false;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    if (line.mid(line.lastIndexOf('/') + 1).startsWith(prefix))
      return true;
  }
  return false;
}

}  // namespace

// The update client against the real local HTTPS service: the version reply's rules, the error
// box, and the installer download into the application folder: verified, https only, resumed.
class TestCMyHttps : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  // First, while no download has loaded libcurl in this process.
  void libcurlIsLoadedByTheFirstDownload();
  void sendsTheVersionRequest();
  void replyRules_data();
  void replyRules();
  void requestErrorsShowOneBox_data();
  void requestErrorsShowOneBox();
  void builtInCaIsTheUpdateClientsOnly();
  void silentServiceTimesOut();
  void oversizedReplyIsCutOff();
  void installerUrlMustBeHttps_data();
  void installerUrlMustBeHttps();
  void completeDownloadStartsInstallerAndQuits_data();
  void completeDownloadStartsInstallerAndQuits();
  void verification_data();
  void verification();
  void failedDownloadKeepsEarlierInstaller_data();
  void failedDownloadKeepsEarlierInstaller();
  void cutDownloadResumesInNextClient_data();
  void cutDownloadResumesInNextClient();
  void refusedRangeRestartsFromZero();
  void writeFailureKeepsEarlierInstaller();
  void clientGoneMidDownloadKeepsPart();
  void killedClientResumesAtNextStart();
  void readOnlyApplicationFolder();
  void hiddenDownloadFormLivesAndDiesWithClient();

 private:
  // Creates the client and lets it ask the service; asserts that the version request finished
  // with `expected` and that its answer has been handled.
  void CheckWith(const QString& installed,
                 QNetworkReply::NetworkError expected = QNetworkReply::NoError);
  // Waits for the running installer download to end; asserts that it ended as `outcome`.
  void WaitForDownload(InstallerDownload::Outcome outcome);
  QString Url(const QString& pathAndQuery) const { return m_service->origin() + pathAndQuery; }

  QTemporaryDir m_files;
  QByteArray m_installer;
  QJsonObject m_signed;  // sha256 and signature of installer.sh
  std::unique_ptr<LocalUpdateService> m_service;
  std::unique_ptr<CMyHttps> m_client;
};

void TestCMyHttps::initTestCase() {
  QVERIFY(m_files.isValid());
  // A script installer of about 1 MiB that leaves a marker beside itself.
  m_installer = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/ZULsetup.ran\"\nexit 0\n";
  for (int i = 0; m_installer.size() < (1 << 20); ++i)
    m_installer += "# padding line " + QByteArray::number(i) + "\n";
  WriteFile(m_files.filePath("installer.sh"), m_installer);
  // The same installer with one byte changed in its padding.
  QByteArray tampered = m_installer;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] ^ 0x01;
  WriteFile(m_files.filePath("tampered.sh"), tampered);
  m_signed = SignedFields(m_files.filePath("installer.sh"));
  QVERIFY(m_signed.contains("signature"));

  m_service = std::make_unique<LocalUpdateService>("server", m_files.path());
  QVERIFY(m_service->isRunning());
}

void TestCMyHttps::init() {
  CMyHttps::SetServiceOriginForTesting(m_service->origin());
  CMyHttps::SetVersionTimeoutForTesting(30000);
  InstallerDownloadManager::SetSigningKeyForTesting({});
  QFile::remove(InstallerPath());
  QFile::remove(MarkerPath());
  MarkShellLogStart();
}

void TestCMyHttps::cleanup() {
  m_client.reset();
  // The client schedules its prompt for deletion; nothing of it may outlive that.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(TopLevel<UpdateFrm>().isEmpty());
  QVERIFY(TopLevel<CDownloadForm>().isEmpty());
  for (const QString& name : Leftovers())
    QFile::remove(AppDir() + "/" + name);
}

void TestCMyHttps::CheckWith(const QString& installed, QNetworkReply::NetworkError expected) {
  m_client = std::make_unique<CMyHttps>(installed);
  m_client->CheckVersion();
  CMyHttps* client = m_client.get();
  // The reply exists once the client's TLS trust is ready; its answer is handled as it finishes.
  QVERIFY2(QTest::qWaitFor([client] {
             return client->VersionReplyForTesting() && client->VersionReplyForTesting()->isFinished();
           }, 40000),
           "the version request did not finish");
  QCOMPARE(m_client->VersionReplyForTesting()->error(), expected);
}

void TestCMyHttps::WaitForDownload(InstallerDownload::Outcome outcome) {
  CMyHttps* client = m_client.get();
  QVERIFY2(QTest::qWaitFor([client] {
             return client->DownloadForTesting() && client->DownloadForTesting()->isFinished();
           }, kDownloadTimeoutMs),
           "the installer download did not end");
  QCOMPARE(int(m_client->DownloadForTesting()->outcome()), int(outcome));
}

// libcurl (and GnuTLS, which it brings) is neither linked nor loaded by the update check: the first
// download loads it. When it cannot be loaded, the download fails like a network error, with one
// box and a log line naming why, and touches no file; a later attempt that can load it downloads.
void TestCMyHttps::libcurlIsLoadedByTheFirstDownload() {
  QVERIFY2(!Mapped("libcurl"), "libcurl was loaded before any download");
  QVERIFY2(!Mapped("libgnutls"), "GnuTLS was loaded before any download");
  QVERIFY(m_service->setReply(200, "{}"));
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  QVERIFY2(!Mapped("libcurl"), "the update check loaded libcurl");
  m_client.reset();

  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  WriteFile(InstallerPartPath(), "part of another installer");
  WriteFile(InstallerPartRecordPath(), "{}");
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh"))));
  MessageBoxCloser boxes;
  const QString logLine = "Installer download failed: Cannot load libcurl-missing.so.4: ";

  CurlLibrary::SetFileNameForTesting("libcurl-missing.so.4");
  CheckWith("1.2.0");
  if (!QTest::currentTestFailed())
    WaitForDownload(InstallerDownload::Outcome::kNetworkError);
  CurlLibrary::SetFileNameForTesting({});
  RETURN_IF_FAILED();
  QTRY_COMPARE(boxes.texts(), QStringList{QString::number(QNetworkReply::UnknownNetworkError)});
  QCOMPARE(ShellLog().count(logLine), 1);
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(ReadFile(InstallerPartPath()), QByteArray("part of another installer"));
  QCOMPARE(Leftovers(), kPartFiles);
  QVERIFY(!Mapped("libcurl"));

  QPushButton* button = Button(Prompt());
  QCOMPARE(button->text(), kStart);
  button->click();
  WaitForDownload(InstallerDownload::Outcome::kCompleted);
  RETURN_IF_FAILED();
  QVERIFY(ReadFile(InstallerPath()) == m_installer);
  QCOMPARE(Leftovers(), QStringList());
  QVERIFY(Mapped("libcurl.so.4"));
  QCOMPARE(boxes.texts().size(), 1);
}

void TestCMyHttps::sendsTheVersionRequest() {
  QVERIFY(m_service->setReply(200, "{}"));
  const int before = m_service->requests().size();
  CheckWith("1.2.0");
  RETURN_IF_FAILED();

  const QList<QJsonObject> requests = m_service->requests();
  QCOMPARE(requests.size(), before + 1);
  const QJsonObject request = requests.last();
  QCOMPARE(request.value("method").toString(), QString("POST"));
  QCOMPARE(request.value("path").toString(), QString("/api/client_version"));
  QCOMPARE(request.value("contentType").toString(), QString("application/json"));
  QCOMPARE(request.value("body").toString(), QString("{\"platform\":\"WIN\"}"));
}

void TestCMyHttps::replyRules_data() {
  QTest::addColumn<QString>("installed");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("offered");

  auto data = [](const QByteArray& fields) {
    return "{\"code\":0,\"data\":{\"url\":\"%URL%\",\"description\":\"notes\"," + fields + "}}";
  };
  const QByteArray win = "\"platform\":\"WIN\",";
  QTest::newRow("newer") << "1.2.0" << data(win + "\"version\":\"1.3.0\",\"level\":1") << true;
  QTest::newRow("equal") << "1.2.0" << data(win + "\"version\":\"1.2.0\",\"level\":1") << false;
  QTest::newRow("older") << "1.3.0" << data(win + "\"version\":\"1.2.0\",\"level\":1") << false;
  QTest::newRow("1.2.9 to 1.2.10") << "1.2.9" << data(win + "\"version\":\"1.2.10\",\"level\":1")
                                   << true;
  QTest::newRow("1.2.10 to 1.2.9") << "1.2.10" << data(win + "\"version\":\"1.2.9\",\"level\":1")
                                   << false;
  QTest::newRow("beyond 64 bits, older") << "88888888888888888888880"
                                         << data(win + "\"version\":\"88188\",\"level\":1") << false;
  QTest::newRow("text versions in string order") << "1.2.0-beta"
                                                 << data(win + "\"version\":\"1.2.0-rc\",\"level\":1")
                                                 << true;
  QTest::newRow("numeric version") << "1" << data(win + "\"version\":2,\"level\":1") << false;
  QTest::newRow("platform win") << "1.2.0"
                                << data("\"platform\":\"win\",\"version\":\"1.3.0\",\"level\":1")
                                << false;
  QTest::newRow("no platform") << "1.2.0" << data("\"version\":\"1.3.0\",\"level\":1") << false;
  QTest::newRow("no version") << "" << data(win + "\"level\":1") << false;
  QTest::newRow("no url") << "1.2.0"
                          << QByteArray("{\"data\":{\"platform\":\"WIN\",\"version\":\"1.3.0\","
                                        "\"level\":1}}")
                          << false;
  QTest::newRow("level 0") << "1.2.0" << data(win + "\"version\":\"1.3.0\",\"level\":0") << false;
  QTest::newRow("level 2") << "1.2.0" << data(win + "\"version\":\"1.3.0\",\"level\":2") << false;
  QTest::newRow("level \"1\"") << "1.2.0" << data(win + "\"version\":\"1.3.0\",\"level\":\"1\"")
                               << false;
  QTest::newRow("level 1.5") << "1.2.0" << data(win + "\"version\":\"1.3.0\",\"level\":1.5")
                             << false;
  QTest::newRow("level 1.0") << "1.2.0" << data(win + "\"version\":\"1.3.0\",\"level\":1.0")
                             << true;
  QTest::newRow("no level") << "1.2.0" << data(win + "\"version\":\"1.3.0\"") << false;
  QTest::newRow("not JSON") << "1.2.0" << QByteArray("<html>upstream down</html>") << false;
  QTest::newRow("empty body") << "1.2.0" << QByteArray() << false;
  QTest::newRow("no data") << "1.2.0" << QByteArray("{\"code\":0}") << false;
  QTest::newRow("data not an object") << "1.2.0" << QByteArray("{\"data\":\"1.3.0\"}") << false;
  QTest::newRow("top level array") << "1.2.0" << QByteArray("[{\"data\":{}}]") << false;
}

void TestCMyHttps::replyRules() {
  QFETCH(QString, installed);
  QFETCH(QByteArray, reply);
  QFETCH(bool, offered);
  reply.replace("%URL%", Url("/blob?size=1000").toUtf8());
  QVERIFY(m_service->setReply(200, reply));
  MessageBoxCloser boxes;

  CheckWith(installed);
  RETURN_IF_FAILED();
  UpdateFrm* prompt = Prompt();
  QVERIFY(boxes.boxes().isEmpty());
  QCOMPARE(prompt != nullptr, offered);
  QCOMPARE(m_client->DownloadForTesting() != nullptr, offered);
  if (!offered)
    return;
  QVERIFY(prompt->isVisible());
  QVERIFY(prompt->isModal());
  const QString version =
      QJsonDocument::fromJson(reply).object().value("data").toObject().value("version").toString();
  QStringList labels;
  for (QLabel* label : prompt->findChildren<QLabel*>())
    labels << label->text();
  QVERIFY2(labels.contains(QStringLiteral("发现新版本:") + version), qPrintable(labels.join('|')));
  QVERIFY2(labels.contains(QStringLiteral("当前版本号:") + installed), qPrintable(labels.join('|')));
  QTRY_COMPARE_WITH_TIMEOUT(Button(prompt)->text(), kReady, kDownloadTimeoutMs);
}

void TestCMyHttps::requestErrorsShowOneBox_data() {
  QTest::addColumn<QString>("failure");
  QTest::addColumn<int>("error");
  QTest::newRow("404") << "404" << 203;
  QTest::newRow("refused connection") << "refused" << 1;
  QTest::newRow("unresolvable host") << "unresolvable" << 3;
  QTest::newRow("untrusted certificate") << "untrusted" << 6;
}

void TestCMyHttps::requestErrorsShowOneBox() {
  QFETCH(QString, failure);
  QFETCH(int, error);
  std::unique_ptr<LocalUpdateService> untrusted;
  if (failure == "404") {
    QVERIFY(m_service->setReply(404, "no such api"));
  } else if (failure == "refused") {
    CMyHttps::SetServiceOriginForTesting(RefusingOrigin());
  } else if (failure == "unresolvable") {
    CMyHttps::SetServiceOriginForTesting(UnresolvableOrigin());
  } else {
    untrusted = std::make_unique<LocalUpdateService>("untrusted");
    QVERIFY(untrusted->isRunning());
    QVERIFY(untrusted->setReply(200, OfferReply(untrusted->origin() + "/blob?size=10")));
    CMyHttps::SetServiceOriginForTesting(untrusted->origin());
  }
  MessageBoxCloser boxes;

  // The box is modal inside the reply's handler: the request counts as finished once it is closed.
  CheckWith("1.2.0", QNetworkReply::NetworkError(error));
  RETURN_IF_FAILED();
  QCOMPARE(boxes.boxes().size(), 1);
  QCOMPARE(boxes.boxes()[0].title, QString("Error="));
  QCOMPARE(boxes.boxes()[0].text, QString::number(error));
  QCOMPARE(boxes.boxes()[0].icon, QMessageBox::Critical);
  QVERIFY(Prompt() == nullptr);
}

// The update client trusts its built-in CA; the rest of the process does not: another request to
// the same service, after the client's, fails its TLS handshake.
void TestCMyHttps::builtInCaIsTheUpdateClientsOnly() {
  QVERIFY(m_service->setReply(200, "{}"));
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  QNetworkAccessManager other;
  QNetworkReply* reply = other.get(QNetworkRequest(QUrl(Url("/blob?size=10"))));
  QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000));
  QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
  delete reply;
}

// A service that takes the request and never answers is given up after the transfer timeout, with
// one error box; nothing is offered.
void TestCMyHttps::silentServiceTimesOut() {
  QVERIFY(m_service->setSilent());
  CMyHttps::SetVersionTimeoutForTesting(1500);
  MessageBoxCloser boxes;
  QElapsedTimer clock;
  clock.start();
  CheckWith("1.2.0", QNetworkReply::OperationCanceledError);
  RETURN_IF_FAILED();
  QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(boxes.texts(), QStringList{QString::number(QNetworkReply::OperationCanceledError)});
  QVERIFY(Prompt() == nullptr);
}

// A reply beyond 1 MiB is dropped as it arrives: the request ends cut off, nothing is offered,
// no box, a log line.
void TestCMyHttps::oversizedReplyIsCutOff() {
  QByteArray reply = OfferReply(Url("/files/installer.sh"));
  reply.insert(reply.size() - 2, ",\"padding\":\"" + QByteArray(3 << 20, 'x') + "\"");
  QVERIFY(m_service->setReply(200, reply));
  MessageBoxCloser boxes;
  CheckWith("1.2.0", QNetworkReply::OperationCanceledError);
  RETURN_IF_FAILED();
  QVERIFY(boxes.boxes().isEmpty());
  QVERIFY(Prompt() == nullptr);
  QVERIFY(ShellLog().contains("Version reply larger than 1048576 bytes"));
}

void TestCMyHttps::installerUrlMustBeHttps_data() {
  QTest::addColumn<QString>("scheme");
  QTest::newRow("http") << "http";
  QTest::newRow("file") << "file";
  QTest::newRow("ftp") << "ftp";
  QTest::newRow("data") << "data";
}

// An installer URL of another scheme is refused before any request: no prompt, no download, no
// connection to where it points, a log line.
void TestCMyHttps::installerUrlMustBeHttps() {
  QFETCH(QString, scheme);
  QTcpServer listener;
  QVERIFY(listener.listen(QHostAddress::LocalHost));
  const QString address = QString("127.0.0.1:%1").arg(listener.serverPort());
  const QMap<QString, QString> urls{{"http", "http://" + address + "/files/installer.sh"},
                                    {"file", "file://" + m_files.filePath("installer.sh")},
                                    {"ftp", "ftp://" + address + "/installer.sh"},
                                    {"data", "data:application/octet-stream;base64,IyEvYmluL3NoCg=="}};
  QVERIFY(m_service->setReply(200, OfferReply(urls[scheme])));
  const int getsBefore = m_service->countRequests("GET");
  MessageBoxCloser boxes;

  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  QVERIFY(Prompt() == nullptr);
  QVERIFY(m_client->DownloadForTesting() == nullptr);
  QVERIFY(ShellLog().contains("installer URL is not https: " + urls[scheme]));
  QVERIFY(!listener.hasPendingConnections());
  QCOMPARE(m_service->countRequests("GET"), getsBefore);
  QVERIFY(boxes.boxes().isEmpty());
}

void TestCMyHttps::completeDownloadStartsInstallerAndQuits_data() {
  QTest::addColumn<QString>("download");
  QTest::addColumn<bool>("signedOffer");
  QTest::addColumn<bool>("keyBuiltIn");
  QTest::newRow("announced length") << "/files/installer.sh" << false << false;
  QTest::newRow("no announced length") << "/files/installer.sh?nolength=1" << false << false;
  QTest::newRow("slow") << "/files/installer.sh?rate=2000000" << false << false;
  QTest::newRow("signed, key built in") << "/files/installer.sh" << true << true;
  QTest::newRow("signed, no key") << "/files/installer.sh" << true << false;
  QTest::newRow("redirected https to https")
      << "/blob?redirect=" + QString::fromLatin1(QUrl::toPercentEncoding("%ORIGIN%/files/installer.sh"))
      << true << true;
}

void TestCMyHttps::completeDownloadStartsInstallerAndQuits() {
  QFETCH(QString, download);
  QFETCH(bool, signedOffer);
  QFETCH(bool, keyBuiltIn);
  download.replace(QUrl::toPercentEncoding("%ORIGIN%"), QUrl::toPercentEncoding(m_service->origin()));
  if (keyBuiltIn)
    InstallerDownloadManager::SetSigningKeyForTesting(TestSigningKey());
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url(download), signedOffer ? m_signed : QJsonObject())));
  MessageBoxCloser boxes;

  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  UpdateFrm* prompt = Prompt();
  QVERIFY(prompt);
  QPushButton* button = Button(prompt);
  QTRY_COMPARE_WITH_TIMEOUT(button->text(), kReady, kDownloadTimeoutMs);
  QVERIFY(button->isEnabled());
  QVERIFY(boxes.boxes().isEmpty());
  QVERIFY(ReadFile(InstallerPath()) == m_installer);
  QVERIFY(QFileInfo(InstallerPath()).isExecutable());
  QCOMPARE(Leftovers(), QStringList());

  // The press starts the installer and ends the application's event loop.
  QTimer::singleShot(0, button, &QPushButton::click);
  QTimer guard;
  guard.setSingleShot(true);
  connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  guard.start(10000);
  QCOMPARE(QCoreApplication::exec(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(MarkerPath()), 10000);
}

void TestCMyHttps::verification_data() {
  QTest::addColumn<QString>("served");       // file under /files/
  QTest::addColumn<QStringList>("fields");   // reply fields taken from the signing tool's output
  QTest::addColumn<QByteArray>("corrupt");   // a field replaced with this text ("name=value")
  QTest::addColumn<bool>("keyBuiltIn");
  QTest::addColumn<QString>("failure");      // what the log and the box name
  const QStringList both{"sha256", "signature"};
  QTest::newRow("tampered byte, digest and signature of the original")
      << "tampered.sh" << both << QByteArray() << true << "SHA-256";
  QTest::newRow("tampered byte, signature only")
      << "tampered.sh" << QStringList{"signature"} << QByteArray() << true
      << "the signature does not match the installer";
  QTest::newRow("tampered byte, digest only, no key")
      << "tampered.sh" << QStringList{"sha256"} << QByteArray() << false << "SHA-256";
  QTest::newRow("no signature with a key built in")
      << "installer.sh" << QStringList{"sha256"} << QByteArray() << true
      << "the reply carries no signature";
  QTest::newRow("signature of another file")
      << "installer.sh" << QStringList{"signature"}
      << QByteArray("signature=" + QByteArray(64, 'A').toBase64()) << true
      << "the signature does not match the installer";
  QTest::newRow("signature not base64")
      << "installer.sh" << both << QByteArray("signature=***") << true
      << "the signature is not 64 bytes of base64";
  QTest::newRow("digest not hex")
      << "installer.sh" << both << QByteArray("sha256=zz") << true << "SHA-256";
}

// An installer that fails its check is never committed nor run: the earlier one stays, nothing is
// left beside it, one box and a log line name what failed, and the button offers a new attempt.
void TestCMyHttps::verification() {
  QFETCH(QString, served);
  QFETCH(QStringList, fields);
  QFETCH(QByteArray, corrupt);
  QFETCH(bool, keyBuiltIn);
  QFETCH(QString, failure);
  if (keyBuiltIn)
    InstallerDownloadManager::SetSigningKeyForTesting(TestSigningKey());
  QJsonObject extra;
  for (const QString& field : fields)
    extra.insert(field, m_signed.value(field));
  if (!corrupt.isEmpty()) {
    const int equals = corrupt.indexOf('=');
    extra.insert(QString::fromLatin1(corrupt.left(equals)), QString::fromLatin1(corrupt.mid(equals + 1)));
  }
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/" + served), extra)));
  MessageBoxCloser boxes;

  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  WaitForDownload(InstallerDownload::Outcome::kRejected);
  RETURN_IF_FAILED();
  QTRY_COMPARE(boxes.boxes().size(), 1);
  QVERIFY2(boxes.boxes()[0].text.startsWith(kRejectedPrefix + failure),
           qPrintable(boxes.boxes()[0].text));
  QVERIFY(ShellLog().contains("Installer download failed: " + failure));
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
  QPushButton* button = Button(Prompt());
  QCOMPARE(button->text(), kStart);
  QVERIFY(button->isEnabled());
  QVERIFY(!QFile::exists(MarkerPath()));
}

void TestCMyHttps::failedDownloadKeepsEarlierInstaller_data() {
  QTest::addColumn<QString>("download");
  QTest::addColumn<bool>("untrustedServer");
  QTest::addColumn<QString>("box");
  auto redirects = [](const QString& target, int count) {
    QString url = target;
    for (int i = 0; i < count; ++i)
      url = "%ORIGIN%/blob?redirect=" + QString::fromLatin1(QUrl::toPercentEncoding(url));
    return url.mid(QString("%ORIGIN%").size());
  };
  QTest::newRow("cut mid-body") << "/blob?size=4000000&cut=1500000" << false << "2";
  QTest::newRow("server error 500") << "/blob?size=1000&status=500" << false << "401";
  QTest::newRow("missing file 404") << "/files/no-such-installer" << false << "203";
  QTest::newRow("untrusted certificate") << "/blob?size=1000" << true << "6";
  QTest::newRow("302 without a location")
      << "/blob?size=1000&status=302" << false << kRejectedPrefix + "HTTP status 302 is not an installer";
  QTest::newRow("204 no content")
      << "/blob?size=1000&status=204" << false << kRejectedPrefix + "HTTP status 204 is not an installer";
  QTest::newRow("redirect to http") << "/blob?redirect=http%3A%2F%2F127.0.0.1%3A9%2Fx" << false
                                    << QString::number(QNetworkReply::InsecureRedirectError);
  QTest::newRow("six redirects") << redirects("%ORIGIN%/files/installer.sh", 6) << false
                                 << QString::number(QNetworkReply::TooManyRedirectsError);
}

void TestCMyHttps::failedDownloadKeepsEarlierInstaller() {
  QFETCH(QString, download);
  QFETCH(bool, untrustedServer);
  QFETCH(QString, box);
  download.replace("%ORIGIN%", m_service->origin());
  download.replace(QUrl::toPercentEncoding("%ORIGIN%"), QUrl::toPercentEncoding(m_service->origin()));
  std::unique_ptr<LocalUpdateService> untrusted;
  QString url = Url(download);
  if (untrustedServer) {
    untrusted = std::make_unique<LocalUpdateService>("untrusted");
    QVERIFY(untrusted->isRunning());
    url = untrusted->origin() + download;
  }
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(url)));
  MessageBoxCloser boxes;

  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  UpdateFrm* prompt = Prompt();
  QVERIFY(prompt);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, kDownloadTimeoutMs);
  QCOMPARE(boxes.boxes()[0].title, QString("Error="));
  QCOMPARE(boxes.boxes()[0].text, box);
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QPushButton* button = Button(prompt);
  QCOMPARE(button->text(), kStart);
  QVERIFY(button->isEnabled());
  QVERIFY(m_client->DownloadForTesting()->isFinished());  // one box: the download has ended

  // A press downloads again; it fails the same way and leaves the same state.
  button->click();
  QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 2, kDownloadTimeoutMs);
  QCOMPARE(boxes.boxes()[1].text, box);
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(button->text(), kStart);
  QVERIFY(button->isEnabled());
}

void TestCMyHttps::cutDownloadResumesInNextClient_data() {
  QTest::addColumn<QString>("between");  // what happens between the two clients
  QTest::addColumn<int>("status");       // the second download's answer
  QTest::newRow("same file: the rest") << "" << 206;
  QTest::newRow("validator changed: from zero") << "validator" << 200;
  QTest::newRow("record of another digest: from zero") << "record" << 200;
}

// A download cut part-way keeps what arrived; the next client offered the same installer asks for
// the rest only while the server still holds the same file, and the result is whole and verified.
void TestCMyHttps::cutDownloadResumesInNextClient() {
  QFETCH(QString, between);
  QFETCH(int, status);
  const qint64 cut = 400000;
  InstallerDownloadManager::SetSigningKeyForTesting(TestSigningKey());
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh"), m_signed)));
  MessageBoxCloser boxes;

  QVERIFY(m_service->cutNextDownload(cut));
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  WaitForDownload(InstallerDownload::Outcome::kNetworkError);
  RETURN_IF_FAILED();
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), kPartFiles);
  QCOMPARE(QFileInfo(InstallerPartPath()).size(), cut);
  m_client.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  if (between == "validator") {
    QVERIFY(m_service->changeValidator("replaced"));
  } else if (between == "record") {
    QFile record(InstallerPartRecordPath());
    QVERIFY(record.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
    record.close();
    json.insert("sha256", QString(64, '0'));
    WriteFile(InstallerPartRecordPath(), QJsonDocument(json).toJson());
  }
  const int responsesBefore = m_service->responses().size();
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  WaitForDownload(InstallerDownload::Outcome::kCompleted);
  RETURN_IF_FAILED();
  QVERIFY(ReadFile(InstallerPath()) == m_installer);
  QCOMPARE(Leftovers(), QStringList());
  QCOMPARE(m_client->DownloadForTesting()->resumedFrom(), status == 206 ? cut : 0);

  QTRY_COMPARE(m_service->responses().size(), responsesBefore + 1);
  const QJsonObject request = m_service->requests().last();
  const QJsonObject response = m_service->responses().last();
  QCOMPARE(request.value("range").toString(),
           between == "record" ? QString() : QString("bytes=%1-").arg(cut));
  QVERIFY(between == "record" || !request.value("ifRange").toString().isEmpty());
  QCOMPARE(response.value("status").toInt(), status);
  QCOMPARE(qint64(response.value("sent").toDouble()),
           status == 206 ? m_installer.size() - cut : qint64(m_installer.size()));
  QCOMPARE(boxes.texts(), QStringList{"2"});  // only the first client's cut download
}

// A part the server cannot continue (its range starts past the end of the file: 416) is dropped
// and the same download fetches the installer again from its first byte.
void TestCMyHttps::refusedRangeRestartsFromZero() {
  const qint64 cut = 400000;
  InstallerDownloadManager::SetSigningKeyForTesting(TestSigningKey());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh"), m_signed)));
  MessageBoxCloser boxes;

  QVERIFY(m_service->cutNextDownload(cut));
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  WaitForDownload(InstallerDownload::Outcome::kNetworkError);
  RETURN_IF_FAILED();
  m_client.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The part now reaches past the end of the server's file, and its record still asks for more.
  const qint64 beyond = m_installer.size() + 10;
  QVERIFY(QFile::resize(InstallerPartPath(), beyond));
  QFile record(InstallerPartRecordPath());
  QVERIFY(record.open(QIODevice::ReadOnly));
  QJsonObject json = QJsonDocument::fromJson(record.readAll()).object();
  record.close();
  json.insert("length", double(beyond + 100));
  WriteFile(InstallerPartRecordPath(), QJsonDocument(json).toJson());

  const int responsesBefore = m_service->responses().size();
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  WaitForDownload(InstallerDownload::Outcome::kCompleted);
  RETURN_IF_FAILED();
  QVERIFY(ReadFile(InstallerPath()) == m_installer);
  QCOMPARE(Leftovers(), QStringList());
  QCOMPARE(m_client->DownloadForTesting()->resumedFrom(), qint64(0));
  QTRY_COMPARE(m_service->responses().size(), responsesBefore + 2);
  const QList<QJsonObject> responses = m_service->responses().mid(responsesBefore);
  QCOMPARE(responses[0].value("status").toInt(), 416);
  QCOMPARE(qint64(responses[0].value("start").toDouble()), beyond);
  QCOMPARE(responses[1].value("status").toInt(), 200);
  QCOMPARE(boxes.texts(), QStringList{"2"});  // only the first client's cut download
}

// A write that fails part-way (here: the file size limit) is logged with the file error; the
// earlier installer stays and nothing is left beside it.
void TestCMyHttps::writeFailureKeepsEarlierInstaller() {
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh"))));
  MessageBoxCloser boxes;
  rlimit saved{};
  QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 300000;
  QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);

  CheckWith("1.2.0");
  if (!QTest::currentTestFailed())
    WaitForDownload(InstallerDownload::Outcome::kWriteError);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  RETURN_IF_FAILED();

  const QString failure = "Cannot write the installer " + InstallerPartPath() + ": File too large";
  QTRY_COMPARE(boxes.texts(), QStringList{kUnwritablePrefix + failure});
  QVERIFY(ShellLog().contains("Installer download failed: " + failure));
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
  QCOMPARE(Button(Prompt())->text(), kStart);
}

// A client that goes away in mid-download neither starts nor commits anything; what arrived stays
// as a part for the next start.
void TestCMyHttps::clientGoneMidDownloadKeepsPart() {
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh?rate=200000"))));  // about 5 s
  MessageBoxCloser boxes;
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  UpdateFrm* prompt = Prompt();
  QVERIFY(prompt);
  QPushButton* button = Button(prompt);

  // A press before the download has completed neither starts the installer nor quits.
  QTRY_VERIFY(button->text().startsWith(QStringLiteral("正在下载：")));
  QVERIFY(!button->isEnabled());
  button->click();
  QTRY_VERIFY(QFileInfo(InstallerPartPath()).size() > 100000);
  QVERIFY(!QFile::exists(MarkerPath()));
  m_client.reset();  // the client goes away in mid-download

  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), kPartFiles);
  QVERIFY(m_installer.startsWith(ReadFile(InstallerPartPath())));
  QVERIFY(boxes.boxes().isEmpty());
}

// A client killed (SIGKILL) in mid-download loses at most what was in flight: what it wrote stays
// as a part with its record, and the next start asks only for the rest and ends byte-identical.
void TestCMyHttps::killedClientResumesAtNextStart() {
  InstallerDownloadManager::SetSigningKeyForTesting(TestSigningKey());
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh?rate=400000"), m_signed)));

  QProcess child;  // this program as a client that downloads until it is killed
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kDownloadChildVariable, m_service->origin());
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), QStringList());
  QVERIFY(child.waitForStarted());
  QVERIFY2(QTest::qWaitFor([] { return QFileInfo(InstallerPartPath()).size() > 300000; }, 30000),
           "the killed client's download did not get going");
  child.kill();
  QVERIFY(child.waitForFinished(10000));
  QCOMPARE(child.exitStatus(), QProcess::CrashExit);

  const QByteArray part = ReadFile(InstallerPartPath());
  QVERIFY(part.size() > 300000 && part.size() < m_installer.size());
  QVERIFY(m_installer.startsWith(part));
  QVERIFY(QFile::exists(InstallerPartRecordPath()));
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());

  const int responsesBefore = m_service->responses().size();
  MessageBoxCloser boxes;
  CheckWith("1.2.0");
  RETURN_IF_FAILED();
  WaitForDownload(InstallerDownload::Outcome::kCompleted);
  RETURN_IF_FAILED();
  QVERIFY(ReadFile(InstallerPath()) == m_installer);
  QCOMPARE(Leftovers(), QStringList());
  QCOMPARE(m_service->requests().last().value("range").toString(),
           QString("bytes=%1-").arg(part.size()));
  // The killed client's own answer may be reported late, when the service finds its peer gone.
  auto resumed = [&] {
    for (const QJsonObject& response : m_service->responses().mid(responsesBefore)) {
      if (response.value("status").toInt() == 206)
        return response;
    }
    return QJsonObject();
  };
  QTRY_VERIFY(!resumed().isEmpty());
  QCOMPARE(qint64(resumed().value("start").toDouble()), qint64(part.size()));
  QCOMPARE(qint64(resumed().value("sent").toDouble()), qint64(m_installer.size() - part.size()));
  QVERIFY(boxes.boxes().isEmpty());
}

void TestCMyHttps::readOnlyApplicationFolder() {
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh"))));
  const int getsBefore = m_service->countRequests("GET");
  MessageBoxCloser boxes;
  {
    ReadOnlyFolder readOnly(AppDir());
    if (!readOnly.isEffective())
      QSKIP("cannot make the application folder read-only here");

    CheckWith("1.2.0");
    RETURN_IF_FAILED();
    WaitForDownload(InstallerDownload::Outcome::kWriteError);
    RETURN_IF_FAILED();
    UpdateFrm* prompt = Prompt();
    QVERIFY(prompt);
    QPushButton* button = Button(prompt);
    QTRY_COMPARE(boxes.boxes().size(), 1);
    QCOMPARE(button->text(), kStart);
    QVERIFY(button->isEnabled());
    button->click();  // tries again, and cannot write again
    QTRY_COMPARE(boxes.boxes().size(), 2);
    QCOMPARE(button->text(), kStart);
    QVERIFY(button->isEnabled());
    QCOMPARE(m_service->countRequests("GET"), getsBefore);
  }
  const QString failure = "Cannot write the installer " + InstallerPartPath() + ": Permission denied";
  QCOMPARE(boxes.texts(), (QStringList{kUnwritablePrefix + failure, kUnwritablePrefix + failure}));
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
}

void TestCMyHttps::hiddenDownloadFormLivesAndDiesWithClient() {
  QVERIFY(m_service->setReply(200, OfferReply(Url("/files/installer.sh"))));
  {
    auto client = std::make_unique<CMyHttps>("1.2.0");
    const QList<CDownloadForm*> forms = TopLevel<CDownloadForm>();
    QCOMPARE(forms.size(), 1);
    CDownloadForm* form = forms.first();
    QCOMPARE(form->objectName(), QString("FrmDownLoad"));
    QVERIFY(form->findChild<QProgressBar*>("pro_bar"));

    int shows = 0;
    struct ShowCounter : QObject {
      int* count;
      explicit ShowCounter(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* event) override {
        *count += event->type() == QEvent::Show;
        return false;
      }
    } counter(&shows);
    form->installEventFilter(&counter);

    client->CheckVersion();
    QVERIFY(QTest::qWaitFor([] { return Prompt() != nullptr; }, 40000));
    QTRY_COMPARE_WITH_TIMEOUT(Button(Prompt())->text(), kReady, kDownloadTimeoutMs);
    QVERIFY(!form->isVisible());
    QCOMPARE(shows, 0);
    form->removeEventFilter(&counter);
  }
  QVERIFY(TopLevel<CDownloadForm>().isEmpty());
}

// Started with kDownloadChildVariable set to the service's origin, this program is a client that
// checks for an update and downloads until it is killed.
int RunDownloadChild(int argc, char* argv[]) {
  QApplication application(argc, argv);
  CMyHttps::SetServiceOriginForTesting(qEnvironmentVariable(kDownloadChildVariable));
  InstallerDownloadManager::SetSigningKeyForTesting(TestSigningKey());
  CMyHttps client("1.2.0");
  client.CheckVersion();
  return application.exec();
}

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsSet(kDownloadChildVariable))
    return RunDownloadChild(argc, argv);
  QApplication application(argc, argv);
  TestCMyHttps test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_cmyhttps.moc"
