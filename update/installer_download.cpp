/*
 * Downloads an installer on a thread of its own with libcurl and checks it before it takes its
 * final name. Run() loads libcurl, decides from the part record whether the part file on disk can
 * be resumed, and drives at most two transfers. libcurl's header, body and progress callbacks feed
 * a Transfer, which parses the final response's headers, hashes and writes the body, and records
 * why it stopped. Progress and results go back to the object's thread through queued invocations,
 * where Finish sets the outcome before emitting finished(). A complete file is checked against the
 * expected SHA-256 and signature, made executable, synced and renamed into place.
 */
#include "update/installer_download.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkReply>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/curl_library.h"
#include "update/installer_check.h"
#include "update/service_config.h"
#include "update/service_tls.h"
#include "update/update_files.h"

namespace {

// Copied into each download's Settings by get(), so a test key set later affects only later
// downloads.
QByteArray g_signingKeyPem = QByteArray(kUpdateSigningKeyPem);

constexpr long kMaxRedirects = 5;
constexpr qint64 kProgressIntervalMs = 33;  // about 30 reports a second
constexpr long kReceiveBufferBytes = 512 * 1024;
// Read size when hashing an existing part before resuming: 1 MiB.
constexpr qint64 kHashBlockBytes = 1 << 20;
// Written data is handed to the disk in steps of this size while the download runs, so the flush
// before the rename finds little left to do and dirty pages stay bounded.
constexpr qint64 kWritebackStepBytes = 32 << 20;

// The failure text for a file of the download that cannot be written.
QString CannotWrite(const QString& path, int error) {
  return "Cannot write the installer " + path + ": " + QString::fromLocal8Bit(std::strerror(error));
}

// What lets a part file be resumed: it must belong to the same URL and digest, and the server
// must still hold the same file (its validator).
struct PartRecord {
  QString url;
  // -1 until known; a record without a length reads back as -1 and is refused.
  qint64 length = -1;
  QByteArray sha256;
  QByteArray etag;
  QByteArray lastModified;

  // ETag is preferred, Last-Modified serves when no ETag came; this is the value sent in If-Range.
  QByteArray validator() const { return etag.isEmpty() ? lastModified : etag; }
};

bool ReadPartRecord(PartRecord* record) {
  QFile file(InstallerPartRecordPath());
  // A missing record, or one over 64 KiB, counts as none.
  if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
    return false;
  const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
  record->url = json.value("url").toString();
  record->length = qint64(json.value("length").toDouble(-1));
  record->sha256 = json.value("sha256").toString().toLatin1();
  record->etag = json.value("etag").toString().toLatin1();
  record->lastModified = json.value("lastModified").toString().toLatin1();
  // A record is usable only with a URL, a positive length and a validator.
  return !record->url.isEmpty() && record->length > 0 && !record->validator().isEmpty();
}

bool WritePartRecord(const PartRecord& record) {
  const QJsonObject json{{"url", record.url},
                         {"length", double(record.length)},
                         {"sha256", QString::fromLatin1(record.sha256)},
                         {"etag", QString::fromLatin1(record.etag)},
                         {"lastModified", QString::fromLatin1(record.lastModified)}};
  // QSaveFile replaces the record only on commit, so an interrupted write leaves the old record or
  // the new one whole.
  QSaveFile file(InstallerPartRecordPath());
  return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(json).toJson()) >= 0 &&
         file.commit();
}

void DiscardPart() {
  QFile::remove(InstallerPartPath());
  QFile::remove(InstallerPartRecordPath());
}

// The QNetworkReply::NetworkError a reply with this HTTP status reports.
int NetworkErrorForStatus(long status) {
  switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
      // Other codes map by class: 429 gives UnknownContentError, 502 UnknownServerError, and
      // anything below 400 ProtocolFailure.
      if (status >= 500)
        return QNetworkReply::UnknownServerError;
      if (status >= 400)
        return QNetworkReply::UnknownContentError;
      return QNetworkReply::ProtocolFailure;
  }
}

// The QNetworkReply::NetworkError closest to a transfer failure of libcurl.
int NetworkErrorForCurl(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return QNetworkReply::HostNotFoundError;
    case CURLE_COULDNT_CONNECT: return QNetworkReply::ConnectionRefusedError;
    case CURLE_OPERATION_TIMEDOUT: return QNetworkReply::TimeoutError;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return QNetworkReply::SslHandshakeFailedError;
    case CURLE_TOO_MANY_REDIRECTS: return QNetworkReply::TooManyRedirectsError;
    // The first URL is checked before the transfer, so only a redirect reaches another scheme.
    case CURLE_UNSUPPORTED_PROTOCOL: return QNetworkReply::InsecureRedirectError;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return QNetworkReply::RemoteHostClosedError;
    default: return QNetworkReply::UnknownNetworkError;
  }
}

// Called by libcurl for each TLS context it sets up; adds the built-in CA to that context's trust
// store.
CURLcode AddBuiltInCa(CURL* /*curl*/, void* sslContext, void* /*user*/) {
  AddBuiltInUpdateServiceCa(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext)));
  return CURLE_OK;
}

}  // namespace

// The state of one transfer on the download thread, fed by libcurl's callbacks.
class InstallerDownload::Transfer {
 public:
  // Why a callback stopped the transfer: kWrite a disk error, kRejected a status that is not an
  // installer, kRestart a Content-Range that does not continue the part, kCanceled a cancel
  // request.
  enum class Stop { kNone, kWrite, kRejected, kRestart, kCanceled };

  Transfer(InstallerDownload* owner, int fd) : m_owner(owner), m_fd(fd) { m_sinceProgress.start(); }

  // Hashes the part already on disk before asking for the rest.
  bool Resume(const PartRecord& record, qint64 size) {
    m_record = record;
    m_resumeFrom = size;
    QFile part(InstallerPartPath());
    if (!part.open(QIODevice::ReadOnly))
      return false;
    QByteArray block(int(kHashBlockBytes), Qt::Uninitialized);
    qint64 hashed = 0;
    while (hashed < size) {
      if (m_owner->m_cancel)
        return false;
      const qint64 n = part.read(block.data(), qMin<qint64>(kHashBlockBytes, size - hashed));
      if (n <= 0)
        return false;
      m_hash.add(block.constData(), size_t(n));
      hashed += n;
    }
    m_written = size;
    m_writebackFrom = size;
    m_total = record.length;
    // Positions the descriptor at the end of the part, so the next body byte is appended.
    return ::lseek(m_fd, size, SEEK_SET) == size;
  }

  // Empties the part file: what is written next is the installer's first byte. On false, errno
  // says why.
  bool TruncateToZero() {
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
      return false;
    m_hash.reset();
    m_written = 0;
    m_writebackFrom = 0;
    return true;
  }

  // Forgets the part: the next response's body starts the file from its first byte.
  bool RestartFromZero() {
    if (!TruncateToZero())
      return false;
    m_resumeFrom = 0;
    m_total = -1;
    m_bodyStarted = false;
    // Clears the kRestart that ended the first attempt, so Run() judges only the second.
    m_stop = Stop::kNone;
    m_why.clear();
    return true;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->Header(QByteArray(data, int(size * count)).trimmed());
    // Returning the full size keeps libcurl going; headers never stop the transfer.
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // Returning 0 instead of the size makes libcurl abort with a write error; m_stop says why.
    return transfer->Body(data, size * count) ? size * count : 0;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result aborts the transfer; this catches a cancel while no data arrives, which
    // Body() alone would miss.
    return static_cast<Transfer*>(user)->m_owner->m_cancel ? 1 : 0;
  }

  void Header(const QByteArray& line) {
    if (line.startsWith("HTTP/")) {  // a new response: after a redirect, only the last one counts
      // "HTTP/1.1 206 Partial Content" gives 206; each redirect's response replaces the status and
      // the saved headers.
      m_status = line.split(' ').value(1).toLong();
      m_contentLength = -1;
      m_contentRange.clear();
      m_etag.clear();
      m_lastModified.clear();
      return;
    }
    const int colon = line.indexOf(':');
    // Lines with no name before a colon, such as the blank line ending the headers, are ignored.
    if (colon <= 0)
      return;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length")
      m_contentLength = value.toLongLong();
    else if (name == "content-range")
      m_contentRange = value;
    else if (name == "etag")
      m_etag = value;
    else if (name == "last-modified")
      m_lastModified = value;
  }

  bool Body(const char* data, size_t size) {
    if (m_owner->m_cancel)
      return StopWith(Stop::kCanceled, {});
    if (!m_bodyStarted) {
      if (!BeginBody())
        return false;
      m_bodyStarted = true;
    }
    // The hash takes the bytes before they are written, in the same order; a partial write loops
    // on, and write() returning 0 is treated as a full disk.
    m_hash.add(data, size);
    while (size > 0) {
      const ssize_t n = ::write(m_fd, data, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return StopWith(Stop::kWrite, CannotWrite(InstallerPartPath(), n < 0 ? errno : ENOSPC));
      data += n;
      size -= size_t(n);
      m_written += n;
    }
    // Starts write-back of everything since the last step without waiting: after 40 MiB written
    // since then, all 40 MiB are queued and the mark moves to the end.
    if (m_written - m_writebackFrom >= kWritebackStepBytes) {
      ::sync_file_range(m_fd, m_writebackFrom, m_written - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
      m_writebackFrom = m_written;
    }
    if (m_sinceProgress.elapsed() >= kProgressIntervalMs) {
      m_sinceProgress.restart();
      ReportProgress();
    }
    return true;
  }

  // Decides from the final response's headers what its body is.
  bool BeginBody() {
    if (m_status == 206 && m_resumeFrom > 0) {
      // "bytes START-END/TOTAL" must continue the part and describe the same file.
      const QByteArray range = m_contentRange.startsWith("bytes ") ? m_contentRange.mid(6) : "";
      // For "bytes 1000-4999/5000" with a 1000-byte part and a recorded length of 5000, range
      // becomes "1000-4999/5000", start 1000 and total 5000, so the part continues.
      const qint64 start = range.left(range.indexOf('-')).toLongLong();
      const qint64 total = range.mid(range.indexOf('/') + 1).toLongLong();
      if (start != m_resumeFrom || total != m_record.length)
        return StopWith(Stop::kRestart, "Content-Range " + QString::fromLatin1(m_contentRange) +
                                            " does not continue the part");
      m_total = total;
      ReportResumedFrom();
      return true;
    }
    // Any status but 200 stops here, including a 416 body while resuming, which Run() then turns
    // into a restart.
    if (m_status != 200)
      return StopWith(Stop::kRejected, QStringLiteral("HTTP status %1 is not an installer")
                                           .arg(m_status));
    // The server sends the whole file again: start from zero.
    if (m_written > 0 && !TruncateToZero())
      return StopWith(Stop::kWrite, CannotWrite(InstallerPartPath(), errno));
    m_resumeFrom = 0;
    ReportResumedFrom();
    // Content-Length is -1 when none came; progress then reports -1 and the final length check is
    // skipped.
    m_total = m_contentLength;
    // The record is written before the first body byte is, so a cut download can be resumed.
    m_record = PartRecord{m_owner->m_settings.url.toString(), m_total,
                          m_owner->m_settings.expected.sha256, m_etag, m_lastModified};
    // Without a length and a validator the part could never be resumed safely.
    if (m_total > 0 && !m_record.validator().isEmpty())
      WritePartRecord(m_record);
    else
      QFile::remove(InstallerPartRecordPath());
    return true;
  }

  // Always returns false, so callbacks can return it directly to abort libcurl.
  bool StopWith(Stop stop, const QString& why) {
    m_stop = stop;
    m_why = why;
    return false;
  }

  void ReportResumedFrom() {
    const qint64 from = m_resumeFrom;
    InstallerDownload* owner = m_owner;
    // m_resumedFrom belongs to the object's thread, so the queued lambda sets it there.
    QMetaObject::invokeMethod(owner, [owner, from] { owner->m_resumedFrom = from; },
                              Qt::QueuedConnection);
  }

  void ReportProgress() {
    // Values are copied now, since the Transfer keeps changing after the lambda is queued.
    const qint64 received = m_written, total = m_total;
    InstallerDownload* owner = m_owner;
    QMetaObject::invokeMethod(
        owner, [owner, received, total] { emit owner->downloadProgress(received, total); },
        Qt::QueuedConnection);
  }

  InstallerDownload* m_owner;
  int m_fd;
  PipelinedSha256 m_hash;
  PartRecord m_record;
  qint64 m_resumeFrom = 0;
  qint64 m_written = 0;
  qint64 m_writebackFrom = 0;
  qint64 m_total = -1;
  bool m_bodyStarted = false;
  long m_status = 0;
  qint64 m_contentLength = -1;
  QByteArray m_contentRange, m_etag, m_lastModified;
  Stop m_stop = Stop::kNone;
  QString m_why;
  QElapsedTimer m_sinceProgress;
};

InstallerDownload::InstallerDownload(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {}

// Run() reads m_settings and m_cancel until it returns, so its thread must end before the members
// go.
InstallerDownload::~InstallerDownload() {
  m_cancel = true;
  if (m_thread.joinable())
    m_thread.join();
}

void InstallerDownload::Start() { m_thread = std::thread([this] { Run(); }); }

// Called on the download thread; the outcome fields, which the getters read on the object's
// thread, are set there just before finished().
void InstallerDownload::Finish(Outcome outcome, int networkError, const QString& failure) {
  QMetaObject::invokeMethod(
      this,
      [this, outcome, networkError, failure] {
        m_outcome = outcome;
        m_networkError = networkError;
        m_failure = failure;
        emit finished();
      },
      Qt::QueuedConnection);
}

void InstallerDownload::Run() {
  const QString partPath = InstallerPartPath();
  const QString url = m_settings.url.toString();

  // Loaded here, by the first download, so that no start of the client pays for it.
  QString whyNoLibcurl;
  const CurlLibrary* libcurl = CurlLibrary::Load(&whyNoLibcurl);
  if (!libcurl)
    return Finish(Outcome::kNetworkError, QNetworkReply::UnknownNetworkError, whyNoLibcurl);

  // A part of this same installer from an earlier attempt is resumed; anything else is discarded.
  PartRecord record;
  const qint64 partSize = QFileInfo(partPath).size();
  // A 3,000,000-byte part recorded for a 10,000,000-byte installer of the same URL and digest
  // resumes; a part as long as its record, or longer, does not.
  const bool resumable = ReadPartRecord(&record) && record.url == url &&
                         record.sha256 == m_settings.expected.sha256 && partSize > 0 &&
                         partSize < record.length;
  if (!resumable)
    DiscardPart();

  // O_TRUNC only for a fresh start; a resumed part keeps its bytes and is opened at offset 0 until
  // Resume seeks to its end.
  const int fd = ::open(QFile::encodeName(partPath).constData(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (resumable ? 0 : O_TRUNC), 0666);
  if (fd < 0)
    return Finish(Outcome::kWriteError, 0, CannotWrite(partPath, errno));

  Transfer transfer(this, fd);
  if (resumable && !transfer.Resume(record, partSize)) {
    ::close(fd);
    if (m_cancel)
      return Finish(Outcome::kCanceled, 0, {});
    // A part that cannot be read back cannot be hashed, so it is removed.
    DiscardPart();
    return Finish(Outcome::kWriteError, 0, "Cannot read the partial installer " + partPath);
  }
  // Shows the resumed bytes as progress before the first new byte arrives.
  if (resumable)
    transfer.ReportProgress();

  CURL* curl = libcurl->easy_init();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURLcode code = CURLE_OK;
  long status = 0;
  // At most two attempts; the second runs only when the server refused to continue the part, and
  // starts from zero.
  for (int attempt = 0; attempt < 2; ++attempt) {
    curl_slist* headers = nullptr;
    // Clears the previous attempt's options, including the range and the header list freed after
    // it.
    libcurl->easy_reset(curl);
    libcurl->easy_setopt(curl, CURLOPT_URL, m_settings.url.toEncoded().constData());
    libcurl->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    libcurl->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    libcurl->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl->easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for its timeouts, as it must off the main thread.
    libcurl->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    libcurl->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A connection that delivers nothing for a minute is given up (and resumed later).
    libcurl->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    libcurl->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    libcurl->easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    libcurl->easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (kUpdateServiceCaPem[0] != '\0')
      libcurl->easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddBuiltInCa);
    libcurl->easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    libcurl->easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    libcurl->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    libcurl->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    libcurl->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    libcurl->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    libcurl->easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (transfer.m_resumeFrom > 0) {
      // Only the rest, and only if the server still holds the same file; otherwise all of it.
      libcurl->easy_setopt(curl, CURLOPT_RANGE,
                       (QByteArray::number(transfer.m_resumeFrom) + "-").constData());
      // With If-Range the server sends the whole file with 200 when the validator no longer
      // matches, which BeginBody handles by truncating.
      headers = libcurl->slist_append(headers, ("If-Range: " + record.validator()).constData());
      libcurl->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
    code = libcurl->easy_perform(curl);
    libcurl->slist_free_all(headers);
    status = transfer.m_status;
    const bool restart =
        transfer.m_stop == Transfer::Stop::kRestart || (status == 416 && transfer.m_resumeFrom > 0);
    // Retried once only, and never after a cancel.
    if (!restart || attempt > 0 || m_cancel)
      break;
    // The server no longer continues this part (a range it cannot satisfy, a different file):
    // start again from zero.
    if (!transfer.RestartFromZero())
      break;
    // The old record no longer fits; BeginBody writes a new one for the restarted body.
    QFile::remove(InstallerPartRecordPath());
  }
  libcurl->easy_cleanup(curl);

  // The part stays for a later resume only when a record is on disk and bytes were written;
  // rejected or unwritable parts are removed regardless.
  const bool keepPart = QFile::exists(InstallerPartRecordPath()) && transfer.m_written > 0;
  auto fail = [&](Outcome outcome, int networkError, const QString& why) {
    ::close(fd);
    if (!keepPart || outcome == Outcome::kRejected || outcome == Outcome::kWriteError)
      DiscardPart();
    Finish(outcome, networkError, why);
  };
  // Failures are checked in this order: cancel, disk error, HTTP error status, other stop reason,
  // libcurl error, unexpected status.
  if (m_cancel || transfer.m_stop == Transfer::Stop::kCanceled)
    return fail(Outcome::kCanceled, 0, {});
  if (transfer.m_stop == Transfer::Stop::kWrite)
    return fail(Outcome::kWriteError, 0, transfer.m_why);
  // An error status wins over the kRejected its body set, and is reported with its QNetworkReply
  // code.
  if (status >= 400)
    return fail(Outcome::kNetworkError, NetworkErrorForStatus(status),
                QStringLiteral("HTTP status %1").arg(status));
  if (transfer.m_stop != Transfer::Stop::kNone)
    return fail(Outcome::kRejected, 0, transfer.m_why);
  if (code != CURLE_OK) {
    return fail(Outcome::kNetworkError, NetworkErrorForCurl(code),
                QString::fromLatin1(libcurl->easy_strerror(code)) + ": " +
                    QString::fromLocal8Bit(errorBuffer));
  }
  if (status != 200 && status != 206)
    return fail(Outcome::kRejected, 0,
                QStringLiteral("HTTP status %1 is not an installer").arg(status));
  // A body shorter than its announced length, say 7,000,000 of 10,000,000 bytes, is a cut
  // connection; part and record stay for resuming.
  if (transfer.m_total >= 0 && transfer.m_written != transfer.m_total) {
    return fail(Outcome::kNetworkError, QNetworkReply::RemoteHostClosedError,
                QStringLiteral("the connection ended after %1 of %2 bytes")
                    .arg(transfer.m_written)
                    .arg(transfer.m_total));
  }
  transfer.ReportProgress();

  // The whole file is checked before it takes the installer's name.
  const QByteArray digest = transfer.m_hash.digest();
  const QByteArray& expectedSha256 = m_settings.expected.sha256;
  // Compared as lower-case hex; an empty expectation skips this check.
  if (!expectedSha256.isEmpty() && digest.toHex() != expectedSha256.toLower())
    return fail(Outcome::kRejected, 0,
                "SHA-256 " + QString::fromLatin1(digest.toHex()) + " does not match the reply's " +
                    QString::fromLatin1(expectedSha256.left(64)));
  if (!m_settings.signingKeyPem.isEmpty()) {
    QString why;
    if (m_settings.expected.signature.isEmpty())
      return fail(Outcome::kRejected, 0, QStringLiteral("the reply carries no signature"));
    // The signature covers the 32-byte digest, not the file's bytes.
    if (!VerifyEd25519(m_settings.signingKeyPem, digest, m_settings.expected.signature, &why))
      return fail(Outcome::kRejected, 0, why);
  }

  // Complete and verified: made executable where it is readable, flushed, then renamed into place
  // in one step, so an earlier installer stays whole until then.
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    // Execute bits follow read bits: 0644 becomes 0755, 0600 becomes 0700.
    mode_t mode = info.st_mode | S_IXUSR;
    if (mode & S_IRGRP)
      mode |= S_IXGRP;
    if (mode & S_IROTH)
      mode |= S_IXOTH;
    ::fchmod(fd, mode & 07777);
  }
  const bool synced = ::fsync(fd) == 0;
  // errno is saved before close() can change it.
  const int syncError = errno;
  ::close(fd);
  // The rename replaces any earlier installer in one step; on failure the part is removed.
  if (!synced || ::rename(QFile::encodeName(partPath).constData(),
                          QFile::encodeName(InstallerPath()).constData()) != 0) {
    const QString why = CannotWrite(InstallerPath(), synced ? errno : syncError);
    DiscardPart();
    return Finish(Outcome::kWriteError, 0, why);
  }
  // The record belongs to a part that no longer exists.
  QFile::remove(InstallerPartRecordPath());
  Finish(Outcome::kCompleted, 0, {});
}

InstallerDownload* InstallerDownloadManager::get(const QUrl& url,
                                                 const InstallerExpectation& expected,
                                                 QObject* parent) {
  // Its signals are queued to this thread, so connecting to them right after get() returns still
  // catches them.
  auto* download = new InstallerDownload({url, expected, g_signingKeyPem}, parent);
  download->Start();
  return download;
}

void InstallerDownloadManager::SetSigningKeyForTesting(const QByteArray& publicKeyPem) {
  // Affects only downloads started afterwards, since each copies the key when it starts.
  g_signingKeyPem = publicKeyPem;
}
