#include "update/cmyhttps.h"

#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include "ui/updatefrm.h"
#include "update/service_config.h"
#include "update/service_tls.h"
#include "update/update_files.h"
#include "update/version_reply.h"

namespace {

// The update service's origin, fixed at build time; only tests point it elsewhere.
QString g_serviceOrigin = QString::fromUtf8(kUpdateServiceOrigin);
// A service that accepts the version request and never completes it is given up after this.
int g_versionTimeoutMs = 30000;

}  // namespace

CMyHttps::CMyHttps(QString localVersion) : m_localVersion(localVersion) {}

CMyHttps::~CMyHttps() {
  if (m_versionReply)
    m_versionReply->deleteLater();
  if (m_updateFrm)
    m_updateFrm->deleteLater();
  // A running download stops here and keeps its part for the next start to resume.
  delete m_downloadReply;
}

void CMyHttps::SetServiceOriginForTesting(const QString& origin) { g_serviceOrigin = origin; }

void CMyHttps::SetVersionTimeoutForTesting(int milliseconds) { g_versionTimeoutMs = milliseconds; }

void CMyHttps::CheckVersion() {
  if (g_serviceOrigin.isEmpty()) {
    LogUpdate("No update service is built in: no update check");
    return;
  }
  WithUpdateServiceTlsConfiguration(this, [this](const QSslConfiguration& tls) {
    PostVersionRequest(tls);
  });
}

void CMyHttps::PostVersionRequest(const QSslConfiguration& tls) {
  QNetworkRequest request(QUrl(g_serviceOrigin + "/api/client_version"));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
  request.setSslConfiguration(tls);
  request.setTransferTimeout(g_versionTimeoutMs);
  m_versionReply = m_versionManager.post(request, QByteArray("{\"platform\":\"WIN\"}"));

  connect(m_versionReply, &QNetworkReply::finished, this, &CMyHttps::ReplyFinished,
          Qt::DirectConnection);
  // A reply announced or growing beyond the cap is cut off before its body fills memory.
  connect(m_versionReply, &QNetworkReply::metaDataChanged, this, [this] {
    LimitVersionReply(0, m_versionReply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
  });
  connect(m_versionReply, &QNetworkReply::downloadProgress, this, &CMyHttps::LimitVersionReply);
  connect(&m_versionManager, &QNetworkAccessManager::sslErrors, this, &CMyHttps::sslErrors);
}

void CMyHttps::LimitVersionReply(qint64 bytesReceived, qint64 bytesTotal) {
  if ((bytesReceived <= kMaxVersionReplyBytes && bytesTotal <= kMaxVersionReplyBytes) ||
      m_versionReply->isFinished())
    return;
  LogUpdate(QStringLiteral("Version reply larger than %1 bytes: ignored").arg(kMaxVersionReplyBytes));
  m_versionReply->setProperty("oversized", true);
  m_versionReply->abort();
}

void CMyHttps::ReplyFinished() {
  if (m_versionReply->property("oversized").toBool())
    return;  // logged when it was cut off
  if (m_versionReply->error() != QNetworkReply::NoError) {
    LogUpdate("Version request failed: " + m_versionReply->errorString());
    ShowErrorBox(QString::number(m_versionReply->error()));
    return;
  }
  const UpdateOffer offer =
      ParseVersionReply(m_versionReply->read(kMaxVersionReplyBytes + 1), m_localVersion);
  if (!offer.refusal.isEmpty())
    LogUpdate("Update offer refused: " + offer.refusal);
  if (!offer.offered)
    return;

  m_expected = InstallerExpectation{offer.sha256, offer.signature};
  m_updateFrm = new UpdateFrm(offer.version, m_localVersion, offer.description, offer.level);
  const QString url = offer.url;
  connect(m_updateFrm, &UpdateFrm::DownloadRequested, this, [this, url] { StartDownload(url); });
  m_updateFrm->setModal(true);
  m_updateFrm->show();
  StartDownload(url);
}

void CMyHttps::StartDownload(QString url) {
  delete m_downloadReply;  // the failed attempt before this one
  m_downloadReply = m_downloadManager.get(QUrl(url), m_expected, this);
  connect(m_downloadReply, &InstallerDownload::downloadProgress, this, &CMyHttps::DownloadFile);
  connect(m_downloadReply, &InstallerDownload::finished, this, &CMyHttps::DownloadFinished);
}

void CMyHttps::DownloadFile(qint64 bytesReceived, qint64 bytesTotal) {
  m_updateFrm->OnDownloadProgress(bytesReceived, bytesTotal);
}

void CMyHttps::DownloadFinished() {
  using Outcome = InstallerDownload::Outcome;
  const Outcome outcome = m_downloadReply->outcome();
  const QString failure = m_downloadReply->failure();
  if (outcome == Outcome::kCompleted) {
    LogUpdate("Installer downloaded and verified: " + InstallerPath());
  } else if (!failure.isEmpty()) {
    LogUpdate("Installer download failed: " + failure);
  }
  // The installer is in place (or not) before the prompt hears of the outcome, so its button
  // never offers a file that is still being written.
  m_updateFrm->OnDownloadFinished(outcome == Outcome::kCompleted);
  switch (outcome) {
    case Outcome::kNetworkError:
      ShowErrorBox(QString::number(m_downloadReply->networkError()));
      break;
    case Outcome::kWriteError:
      ShowErrorBox(QStringLiteral("无法保存安装包：") + failure);  // the installer cannot be saved
      break;
    case Outcome::kRejected:
      ShowErrorBox(QStringLiteral("安装包校验失败：") + failure);  // the installer failed its check
      break;
    default:
      break;
  }
}

void CMyHttps::sslErrors(QNetworkReply* /*reply*/, QList<QSslError> errors) {
  // Never ignored: the request fails with the toolkit's TLS error and ReplyFinished reports it.
  QStringList descriptions;
  for (const QSslError& error : errors)
    descriptions << error.errorString();
  LogUpdate("Update service certificate rejected: " + descriptions.join('\n'));
}

void CMyHttps::ShowErrorBox(const QString& text) {
  QMessageBox::critical(nullptr, tr("Error="), text, QMessageBox::Ok, QMessageBox::NoButton);
}
