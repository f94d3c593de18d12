/*
 * Keeps one renderer announcement on disk per profile, tagged with the identity of the executable
 * that wrote it, and passes a SHA-256 digest of an announcement to child processes through the
 * environment. load remembers what it returned, so save can skip writing the same announcement
 * again. exportDigest in the browser and isExported in a renderer hash the same bytes, so the two
 * sides can compare their digests across the process boundary.
 */
#include "cef/announcement_cache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "cef/bridge_wire.h"

namespace cef_internal {

const char AnnouncementCache::kVariable[] = "QUILLMERE_BRIDGE_ANNOUNCED";
const char AnnouncementCache::kFileName[] = "bridge_extensions.json";

namespace {

// This executable as a file: an update that replaces it changes its size or time.
QString executableIdentity() {
  const QFileInfo executable(QCoreApplication::applicationFilePath());
  return QStringLiteral("%1|%2|%3")
      .arg(executable.absoluteFilePath())
      .arg(executable.size())
      .arg(executable.lastModified().toMSecsSinceEpoch());
}

QByteArray digest(const QByteArray& hello) {
  // Hex turns the 32-byte hash into 64 ASCII characters that can be an environment variable's
  // value.
  return QCryptographicHash::hash(hello, QCryptographicHash::Sha256).toHex();
}

}  // namespace

// An empty folder leaves m_path empty, which makes load and save do nothing.
AnnouncementCache::AnnouncementCache(const QString& folder)
    : m_path(folder.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(kFileName))) {}

QByteArray AnnouncementCache::load() {
  QFile file(m_path);
  // The size is checked before opening, so a file larger than an answer frame is never read; a
  // missing file fails at open.
  if (m_path.isEmpty() || file.size() > bridge_wire::kMaxAnswerBytes || !file.open(QIODevice::ReadOnly))
    return QByteArray();
  // Unparsable JSON gives an empty object, whose empty "executable" never equals the non-empty
  // identity, so it reads as another executable's.
  const QJsonObject kept = QJsonDocument::fromJson(file.readAll()).object();
  if (kept.value(QLatin1String("executable")).toString() != executableIdentity())
    return QByteArray();
  m_kept = kept.value(QLatin1String("hello")).toString().toUtf8();
  return m_kept;
}

void AnnouncementCache::save(const QByteArray& hello) {
  if (m_path.isEmpty() || hello == m_kept)
    return;
  const QJsonObject kept{{QStringLiteral("executable"), executableIdentity()},
                         {QStringLiteral("hello"), QString::fromUtf8(hello)}};
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  // QSaveFile writes to a temporary file and renames it at commit, so a failed write leaves the
  // previous file whole. m_kept changes only on commit, so after a failure the same announcement
  // is written again on the next save.
  QSaveFile file(m_path);
  // A profile folder that cannot be written costs the next start its wait, nothing else.
  if (file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact)) >= 0 &&
      file.commit())
    m_kept = hello;
}

void AnnouncementCache::exportDigest(const QByteArray& hello) { qputenv(kVariable, digest(hello)); }

// When the variable is unset, qgetenv gives an empty array, which never equals a 64-character
// digest.
bool AnnouncementCache::isExported(const QByteArray& hello) { return qgetenv(kVariable) == digest(hello); }

}  // namespace cef_internal
