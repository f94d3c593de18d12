#pragma once
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>

#include "ui/downloadform.h"
#include "update/installer_download.h"

class QNetworkReply;
class QSslConfiguration;
class UpdateFrm;

// The client's one contact with the update service. Asked once per start which release is current,
// it shows the update prompt for a newer release and downloads the installer beside the executable
// as "ZULsetup.exe", verified against the reply's digest and signature. Starting the installer
// belongs to the prompt. Lives on the GUI thread; the download itself runs on a thread of its own.
class CMyHttps : public QObject {
  Q_OBJECT

 public:
  explicit CMyHttps(QString localVersion);
  ~CMyHttps() override;

  // Asks the service which release is current; called once, right after construction. The request
  // leaves once the update client's TLS trust is ready (built off the GUI thread on first use).
  void CheckVersion();
  // Starts the installer download from `url` (https only), resuming an earlier part of it.
  void StartDownload(QString url);

  // Points the client at another service origin ("https://host:port"); for tests only.
  static void SetServiceOriginForTesting(const QString& origin);
  // Gives the version request another transfer timeout; for tests only.
  static void SetVersionTimeoutForTesting(int milliseconds);
  // The version request's reply, null until it has been sent; for tests only.
  QNetworkReply* VersionReplyForTesting() const { return m_versionReply; }
  // The running or last installer download, null before the first; for tests only.
  InstallerDownload* DownloadForTesting() const { return m_downloadReply; }

 private slots:
  // The version request has ended. A failed request shows the error box, which runs a nested
  // event loop until it is closed.
  void ReplyFinished();
  // Progress of the installer download (at most about 30 reports a second).
  void DownloadFile(qint64 bytesReceived, qint64 bytesTotal);
  // The installer download has ended. A failure shows the error box, which runs a nested event
  // loop until it is closed.
  void DownloadFinished();
  void sslErrors(QNetworkReply* reply, QList<QSslError> errors);

 private:
  void PostVersionRequest(const QSslConfiguration& tls);
  void LimitVersionReply(qint64 bytesReceived, qint64 bytesTotal);
  static void ShowErrorBox(const QString& text);

  QNetworkAccessManager m_versionManager;
  InstallerDownloadManager m_downloadManager;
  QNetworkReply* m_versionReply = nullptr;
  InstallerDownload* m_downloadReply = nullptr;  // owned by this object
  CDownloadForm m_downloadForm;
  QString m_localVersion;
  UpdateFrm* m_updateFrm = nullptr;
  InstallerExpectation m_expected;  // the offered installer's digest and signature
};
