#include "update/cmyhttps.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/logger.h"
#include "platform/narrow_text.h"
#include "ui/updatefrm.h"
#include "update/service_config.h"
#include "update/service_trust.h"
#include "update/version_order.h"

namespace {

// The update service's origin, fixed at build time; only tests point it elsewhere.
QString g_serviceOrigin = QString::fromUtf8(kUpdateServiceOrigin);

constexpr qint64 kDownloadBufferBytes = 1 << 20;

QString InstallerPath() { return QCoreApplication::applicationDirPath() + "/ZULsetup.exe"; }

void LogLine(const QString& text) {
  Logger::instance()->shell(platform::ToNarrow(text).toStdString());
}

}  // namespace

CMyHttps::CMyHttps(QString localVersion) : m_localVersion(localVersion) {}

CMyHttps::~CMyHttps() {
  if (m_versionReply)
    m_versionReply->deleteLater();
  if (m_updateFrm)
    m_updateFrm->deleteLater();
  if (m_downloadReply)
    m_downloadReply->disconnect();  // it dies with its manager below and must call back no one
  delete m_file;                     // an unfinished download leaves no partial installer behind
}

void CMyHttps::SetServiceOriginForTesting(const QString& origin) { g_serviceOrigin = origin; }

// The request leaves from the event loop, where every step after it happens too: its first use of
// TLS loads and sets up the TLS library (tens of milliseconds), which would otherwise hold up the
// main window between its construction and its browser.
void CMyHttps::CheckVersion() {
  QTimer::singleShot(0, this, &CMyHttps::PostVersionRequest);
}

void CMyHttps::PostVersionRequest() {
  QNetworkRequest request(QUrl(g_serviceOrigin + "/api/client_version"));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  TrustUpdateServiceCa(request);
  m_versionReply = m_versionManager.post(request, QByteArray("{\"platform\":\"WIN\"}"));

  connect(m_versionReply, &QNetworkReply::finished, this, &CMyHttps::ReplyFinished,
          Qt::DirectConnection);
  connect(&m_versionManager, &QNetworkAccessManager::sslErrors, this, &CMyHttps::sslErrors);
}

void CMyHttps::ReplyFinished() {
  if (m_versionReply->error() != QNetworkReply::NoError) {
    ShowErrorBox(m_versionReply->error());
    return;
  }
  QJsonParseError parseError;
  const QJsonDocument reply = QJsonDocument::fromJson(m_versionReply->readAll(), &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return;
  const QJsonObject top = reply.object();
  if (!top.contains("data"))
    return;
  const QJsonObject data = top.value("data").toObject();
  if (!data.contains("version") || data.value("platform").toString() != "WIN")
    return;
  const QString serverVersion = data.value("version").toString();
  if (!IsNewerVersion(m_localVersion, serverVersion))
    return;
  if (!data.contains("url"))
    return;
  const QString description = data.value("description").toString();
  const QString url = data.value("url").toString();
  const int level = data.value("level").toInt(0);
  if (level != 1)
    return;

  m_updateFrm = new UpdateFrm(serverVersion, m_localVersion, description, level);
  connect(m_updateFrm, &UpdateFrm::DownloadRequested, this, [this, url] { StartDownload(url); });
  m_updateFrm->setModal(true);
  m_updateFrm->show();
  StartDownload(url);
}

void CMyHttps::StartDownload(QString url) {
  // The installer is written beside its final name and takes that name only once it is complete, so
  // an earlier installer survives a failed download.
  m_file = new QSaveFile(InstallerPath());
  if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    LogLine("Cannot write the installer " + InstallerPath() + ": " + m_file->errorString());
    delete m_file;
    m_file = nullptr;
    m_updateFrm->OnDownloadFinished(false);
    return;
  }
  if (m_downloadReply)
    m_downloadReply->deleteLater();  // the failed attempt before this one

  QNetworkRequest request{QUrl(url)};
  TrustUpdateServiceCa(request);
  m_downloadReply = m_downloadManager.get(request);
  // The network thread pauses while this much waits to be written, so memory stays flat however
  // large the installer and however slow the disk.
  m_downloadReply->setReadBufferSize(kDownloadBufferBytes);

  connect(m_downloadReply, &QNetworkReply::readyRead, this, &CMyHttps::DownloadFile);
  connect(m_downloadReply, &QNetworkReply::finished, this, &CMyHttps::DownloadFinished);
  connect(m_downloadReply, &QNetworkReply::downloadProgress, m_updateFrm,
          &UpdateFrm::OnDownloadProgress);
}

void CMyHttps::DownloadFile() {
  // A reply in error writes nothing; its error is reported once, when it finishes.
  if (m_downloadReply->error() != QNetworkReply::NoError || !m_file)
    return;
  m_file->write(m_downloadReply->readAll());
}

void CMyHttps::DownloadFinished() {
  QNetworkReply::NetworkError error = m_downloadReply->error();
  const std::unique_ptr<QSaveFile> file(m_file);  // an unfinished temporary file goes with it
  m_file = nullptr;
  bool completed = false;
  if (file && error == QNetworkReply::NoError) {
    file->write(m_downloadReply->readAll());  // whatever arrived after the last readyRead
    const QVariant announced = m_downloadReply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() != file->size())
      error = QNetworkReply::RemoteHostClosedError;  // the connection ended early
    else
      completed = CommitInstaller(*file);
  }
  // The file is settled before the prompt hears of the outcome, so its button never offers a file
  // that is still being written.
  m_updateFrm->OnDownloadFinished(completed);
  if (error != QNetworkReply::NoError)
    ShowErrorBox(error);
}

void CMyHttps::sslErrors(QNetworkReply* /*reply*/, QList<QSslError> errors) {
  // Never ignored: the request fails with the toolkit's TLS error and ReplyFinished reports it.
  QStringList descriptions;
  for (const QSslError& error : errors)
    descriptions << error.errorString();
  LogLine("Update service certificate rejected: " + descriptions.join('\n'));
}

bool CMyHttps::CommitInstaller(QSaveFile& file) {
  QFileDevice::Permissions permissions =
      file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser;
  if (permissions & QFileDevice::ReadGroup)
    permissions |= QFileDevice::ExeGroup;
  if (permissions & QFileDevice::ReadOther)
    permissions |= QFileDevice::ExeOther;
  file.setPermissions(permissions);
  if (file.commit())
    return true;
  LogLine("Cannot write the installer " + InstallerPath() + ": " + file.errorString());
  return false;
}

void CMyHttps::ShowErrorBox(int error) {
  QMessageBox::critical(nullptr, tr("Error="), QString::number(error), QMessageBox::Ok,
                        QMessageBox::NoButton);
}
