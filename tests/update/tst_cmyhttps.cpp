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
#include <memory>

#include "local_update_service.h"
#include "message_box_closer.h"
#include "read_only_folder.h"
#include "ui/downloadform.h"
#include "ui/updatefrm.h"
#include "update/cmyhttps.h"

namespace {

const QString kEarlierInstaller = QStringLiteral("#!/bin/sh\necho earlier installer\n");
const QString kStart = QStringLiteral("开始下载");
const QString kReady = QStringLiteral("立即更新");
const int kDownloadTimeoutMs = 30000;

QString AppDir() { return QCoreApplication::applicationDirPath(); }
QString InstallerPath() { return AppDir() + "/ZULsetup.exe"; }
QString MarkerPath() { return AppDir() + "/ZULsetup.ran"; }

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

QByteArray OfferReply(const QString& url, const QString& version = "1.3.0") {
  const QJsonObject data{{"platform", "WIN"}, {"version", version}, {"url", url},
                         {"level", 1}, {"description", "<b>faster</b> start"}};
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

}  // namespace

// The update client against the real local HTTPS service: the version reply's rules, the error
// box, and the installer download into the application folder.
class TestCMyHttps : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void sendsTheVersionRequest();
  void replyRules_data();
  void replyRules();
  void requestErrorsShowOneBox_data();
  void requestErrorsShowOneBox();
  void silentServiceShowsNothing();
  void completeDownloadStartsInstallerAndQuits_data();
  void completeDownloadStartsInstallerAndQuits();
  void failedDownloadKeepsEarlierInstaller_data();
  void failedDownloadKeepsEarlierInstaller();
  void pressBeforeDownloadCompletesDoesNothing();
  void readOnlyApplicationFolder();
  void hiddenDownloadFormLivesAndDiesWithClient();

 private:
  // Creates the client, lets it ask the service and waits for the answer to be handled.
  std::unique_ptr<CMyHttps> CheckWith(const QString& installed);
  QString Url(const QString& pathAndQuery) const { return m_service->origin() + pathAndQuery; }

  QTemporaryDir m_files;
  QByteArray m_installer;
  std::unique_ptr<LocalUpdateService> m_service;
};

void TestCMyHttps::initTestCase() {
  QVERIFY(m_files.isValid());
  // A script installer of about 1 MiB that leaves a marker beside itself.
  m_installer = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/ZULsetup.ran\"\nexit 0\n";
  for (int i = 0; m_installer.size() < (1 << 20); ++i)
    m_installer += "# padding line " + QByteArray::number(i) + "\n";
  WriteFile(m_files.filePath("installer.sh"), m_installer);

  m_service = std::make_unique<LocalUpdateService>("server", m_files.path());
  QVERIFY(m_service->isRunning());
}

void TestCMyHttps::init() {
  CMyHttps::SetServiceOriginForTesting(m_service->origin());
  QFile::remove(InstallerPath());
  QFile::remove(MarkerPath());
}

void TestCMyHttps::cleanup() {
  // The client schedules its prompt for deletion; nothing of it may outlive that.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(TopLevel<UpdateFrm>().isEmpty());
  QVERIFY(TopLevel<CDownloadForm>().isEmpty());
  for (const QString& name : Leftovers())
    QFile::remove(AppDir() + "/" + name);
}

std::unique_ptr<CMyHttps> TestCMyHttps::CheckWith(const QString& installed) {
  auto client = std::make_unique<CMyHttps>(installed);
  client->CheckVersion();
  CMyHttps* checking = client.get();
  if (!QTest::qWaitFor([checking] {
        return checking->VersionReplyForTesting() && checking->VersionReplyForTesting()->isFinished();
      }, 15000))
    qWarning("the version request did not finish");
  return client;
}

void TestCMyHttps::sendsTheVersionRequest() {
  m_service->setReply(200, "{}");
  const int before = m_service->requests().size();
  auto client = CheckWith("1.2.0");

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
  m_service->setReply(200, reply);
  MessageBoxCloser boxes;

  auto client = CheckWith(installed);
  UpdateFrm* prompt = Prompt();
  QVERIFY(boxes.boxes().isEmpty());
  QCOMPARE(prompt != nullptr, offered);
  if (!offered)
    return;
  QVERIFY(prompt->isVisible());
  QVERIFY(prompt->isModal());
  const QString version =
      QJsonDocument::fromJson(reply).object().value("data").toObject().value("version").toString();
  QVERIFY(prompt->findChild<QLabel*>() != nullptr);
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
    m_service->setReply(404, "no such api");
  } else if (failure == "refused") {
    CMyHttps::SetServiceOriginForTesting(RefusingOrigin());
  } else if (failure == "unresolvable") {
    CMyHttps::SetServiceOriginForTesting(UnresolvableOrigin());
  } else {
    untrusted = std::make_unique<LocalUpdateService>("untrusted");
    QVERIFY(untrusted->isRunning());
    untrusted->setReply(200, OfferReply(untrusted->origin() + "/blob?size=10"));
    CMyHttps::SetServiceOriginForTesting(untrusted->origin());
  }
  MessageBoxCloser boxes;

  auto client = CheckWith("1.2.0");
  QTest::qWait(200);  // room for a second box, which must not come
  QCOMPARE(boxes.boxes().size(), 1);
  QCOMPARE(boxes.boxes()[0].title, QString("Error="));
  QCOMPARE(boxes.boxes()[0].text, QString::number(error));
  QCOMPARE(boxes.boxes()[0].icon, QMessageBox::Critical);
  QVERIFY(Prompt() == nullptr);
}

void TestCMyHttps::silentServiceShowsNothing() {
  m_service->setSilent();
  MessageBoxCloser boxes;
  CMyHttps client("1.2.0");
  client.CheckVersion();
  QTest::qWait(1000);
  QVERIFY(!client.VersionReplyForTesting()->isFinished());
  QVERIFY(boxes.boxes().isEmpty());
  QVERIFY(Prompt() == nullptr);
}

void TestCMyHttps::completeDownloadStartsInstallerAndQuits_data() {
  QTest::addColumn<QString>("download");
  QTest::newRow("announced length") << "/files/installer.sh";
  QTest::newRow("no announced length") << "/files/installer.sh?nolength=1";
  QTest::newRow("slow") << "/files/installer.sh?rate=2000000";
}

void TestCMyHttps::completeDownloadStartsInstallerAndQuits() {
  QFETCH(QString, download);
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  m_service->setReply(200, OfferReply(Url(download)));
  MessageBoxCloser boxes;

  auto client = CheckWith("1.2.0");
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

void TestCMyHttps::failedDownloadKeepsEarlierInstaller_data() {
  QTest::addColumn<QString>("download");
  QTest::addColumn<bool>("untrustedServer");
  QTest::addColumn<int>("error");
  QTest::newRow("cut mid-body") << "/blob?size=4000000&cut=1500000" << false << 2;
  QTest::newRow("server error 500") << "/blob?size=1000&status=500" << false << 401;
  QTest::newRow("missing file 404") << "/files/no-such-installer" << false << 203;
  QTest::newRow("untrusted certificate") << "/blob?size=1000" << true << 6;
}

void TestCMyHttps::failedDownloadKeepsEarlierInstaller() {
  QFETCH(QString, download);
  QFETCH(bool, untrustedServer);
  QFETCH(int, error);
  std::unique_ptr<LocalUpdateService> untrusted;
  QString url = Url(download);
  if (untrustedServer) {
    untrusted = std::make_unique<LocalUpdateService>("untrusted");
    QVERIFY(untrusted->isRunning());
    url = untrusted->origin() + download;
  }
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  m_service->setReply(200, OfferReply(url));
  MessageBoxCloser boxes;

  auto client = CheckWith("1.2.0");
  UpdateFrm* prompt = Prompt();
  QVERIFY(prompt);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, kDownloadTimeoutMs);
  QCOMPARE(boxes.boxes()[0].title, QString("Error="));
  QCOMPARE(boxes.boxes()[0].text, QString::number(error));
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
  QPushButton* button = Button(prompt);
  QCOMPARE(button->text(), kStart);
  QVERIFY(button->isEnabled());
  QTest::qWait(200);
  QCOMPARE(boxes.boxes().size(), 1);  // one box for the failed download, not one per chunk

  // A press downloads again; it fails the same way and leaves the same state.
  button->click();
  QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 2, kDownloadTimeoutMs);
  QCOMPARE(boxes.boxes()[1].text, QString::number(error));
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
  QCOMPARE(button->text(), kStart);
  QVERIFY(button->isEnabled());
}

void TestCMyHttps::pressBeforeDownloadCompletesDoesNothing() {
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  m_service->setReply(200, OfferReply(Url("/files/installer.sh?rate=200000")));  // about 5 s
  MessageBoxCloser boxes;
  {
    auto client = CheckWith("1.2.0");
    UpdateFrm* prompt = Prompt();
    QVERIFY(prompt);
    QPushButton* button = Button(prompt);
    QCOMPARE(button->text(), kStart);
    QVERIFY(button->isEnabled());

    // A press before the download has completed neither starts the installer nor quits.
    QTimer::singleShot(0, button, &QPushButton::click);
    QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 7);
    QTRY_VERIFY(button->text().startsWith(QStringLiteral("正在下载：")));
    QVERIFY(!button->isEnabled());
    QVERIFY(!QFile::exists(MarkerPath()));
    // The client goes away in mid-download.
  }
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
  QVERIFY(boxes.boxes().isEmpty());
}

void TestCMyHttps::readOnlyApplicationFolder() {
  WriteFile(InstallerPath(), kEarlierInstaller.toUtf8());
  m_service->setReply(200, OfferReply(Url("/files/installer.sh")));
  const int getsBefore = m_service->countRequests("GET");
  MessageBoxCloser boxes;
  {
    ReadOnlyFolder readOnly(AppDir());
    if (!readOnly.isEffective())
      QSKIP("cannot make the application folder read-only here");

    auto client = CheckWith("1.2.0");
    UpdateFrm* prompt = Prompt();
    QVERIFY(prompt);
    QPushButton* button = Button(prompt);
    QCOMPARE(button->text(), kStart);
    QVERIFY(button->isEnabled());
    button->click();  // tries again, and cannot write again
    QTest::qWait(300);
    QCOMPARE(button->text(), kStart);
    QVERIFY(button->isEnabled());
    QCOMPARE(m_service->countRequests("GET"), getsBefore);
  }
  QVERIFY(boxes.boxes().isEmpty());
  QCOMPARE(ReadFile(InstallerPath()), kEarlierInstaller.toUtf8());
  QCOMPARE(Leftovers(), QStringList());
}

void TestCMyHttps::hiddenDownloadFormLivesAndDiesWithClient() {
  m_service->setReply(200, OfferReply(Url("/files/installer.sh")));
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
    QVERIFY(QTest::qWaitFor([] { return Prompt() != nullptr; }, 15000));
    QTRY_COMPARE_WITH_TIMEOUT(Button(Prompt())->text(), kReady, kDownloadTimeoutMs);
    QVERIFY(!form->isVisible());
    QCOMPARE(shows, 0);
    form->removeEventFilter(&counter);
  }
  QVERIFY(TopLevel<CDownloadForm>().isEmpty());
}

QTEST_MAIN(TestCMyHttps)
#include "tst_cmyhttps.moc"
