#pragma once
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>

#include "ui/downloadform.h"

class QNetworkReply;
class QSaveFile;
class UpdateFrm;

// The client's one contact with the update service. Asked once per start which release is current,
// it shows the update prompt for a newer release and streams the installer beside the executable as
// "ZULsetup.exe". Starting the installer belongs to the prompt. Lives on the GUI thread.
class CMyHttps : public QObject {
  Q_OBJECT

 public:
  explicit CMyHttps(QString localVersion);
  ~CMyHttps() override;

  // Posts the version request from the event loop's next turn; called once, right after
  // construction.
  void CheckVersion();
  // Starts streaming the installer at `url` into a temporary file beside "ZULsetup.exe".
  void StartDownload(QString url);

  // Points the client at another service origin ("https://host:port"); for tests only.
  static void SetServiceOriginForTesting(const QString& origin);
  // The version request's reply, null until the event loop has run after CheckVersion; for tests only.
  QNetworkReply* VersionReplyForTesting() const { return m_versionReply; }

 private slots:
  void ReplyFinished();
  void DownloadFile();
  void DownloadFinished();
  void sslErrors(QNetworkReply* reply, QList<QSslError> errors);

 private:
  void PostVersionRequest();
  // Gives the complete installer its run bit and its final name.
  bool CommitInstaller(QSaveFile& file);
  static void ShowErrorBox(int error);

  QNetworkAccessManager m_versionManager;
  QNetworkAccessManager m_downloadManager;
  QNetworkReply* m_versionReply = nullptr;
  QNetworkReply* m_downloadReply = nullptr;
  QSaveFile* m_file = nullptr;  // the installer while it is written; null otherwise
  CDownloadForm m_downloadForm;
  QString m_localVersion;
  UpdateFrm* m_updateFrm = nullptr;
};
