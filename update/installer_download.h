#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <thread>

// What the version reply says the installer must be.
struct InstallerExpectation {
  QByteArray sha256;        // hex digest, or empty
  QByteArray signature;     // base64 Ed25519 signature over the 32-byte digest, or empty
};

// One installer download, run on a thread of its own: network reading (libcurl, loaded by the first
// download), hashing and writing never touch the GUI thread. What arrives goes to
// InstallerPartPath() with a record beside it, so a cut download resumes later with
// Range/If-Range; the file takes the installer's name only once it is complete and verified.
// Signals arrive on the thread that created the object, progress at most about 30 times a second.
class InstallerDownload : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    kRunning,
    kCompleted,      // verified and in place as InstallerPath()
    kNetworkError,   // transfer failed, or libcurl cannot be loaded; networkError() has the
                     // matching QNetworkReply number
    kWriteError,     // the part file or the installer could not be written
    kRejected,       // not an installer: wrong status, length, digest or signature
    kCanceled,
  };

  ~InstallerDownload() override;  // cancels a running download and waits for its thread

  Outcome outcome() const { return m_outcome; }
  bool isFinished() const { return m_outcome != Outcome::kRunning; }
  // For kNetworkError: the QNetworkReply::NetworkError number of the failure.
  int networkError() const { return m_networkError; }
  // What failed, in words (for the log and the error box); empty on success.
  QString failure() const { return m_failure; }
  // Where the installer's body started: 0, or the size of a part the server continued.
  qint64 resumedFrom() const { return m_resumedFrom; }

 signals:
  // Bytes of the installer present so far (including a resumed part) and its total size, or -1.
  void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
  void finished();

 private:
  friend class InstallerDownloadManager;
  struct Settings {
    QUrl url;
    InstallerExpectation expected;
    QByteArray signingKeyPem;
  };
  class Transfer;

  explicit InstallerDownload(Settings settings, QObject* parent);
  void Start();
  // Thread of the transfer: everything below runs off the GUI thread.
  void Run();
  void Finish(Outcome outcome, int networkError, const QString& failure);

  Settings m_settings;
  std::atomic<bool> m_cancel{false};
  std::thread m_thread;
  Outcome m_outcome = Outcome::kRunning;
  int m_networkError = 0;
  QString m_failure;
  qint64 m_resumedFrom = 0;
};

// Starts installer downloads, as QNetworkAccessManager starts requests: https only, redirects to
// https only (at most 5), the built-in CA trusted besides the system's roots, and a signature by the
// built-in key required when the program has one.
class InstallerDownloadManager {
 public:
  // The download of `url` into the application folder, already running; owned by `parent`.
  InstallerDownload* get(const QUrl& url, const InstallerExpectation& expected, QObject* parent);

  // Replaces the built-in signing key (empty: none); for tests only.
  static void SetSigningKeyForTesting(const QByteArray& publicKeyPem);
};
