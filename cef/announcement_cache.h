#pragma once
#include <QByteArray>
#include <QString>

namespace cef_internal {

// The announcement the renderers of the last start made, kept beside the profile for the next one.
// Every renderer of one executable announces the same extensions, so the browser can build them into
// the page script before any renderer starts; it then hands renderers the digest of that
// announcement in an environment variable, and a renderer whose own announcement it is has nothing
// to wait for. An announcement kept by another executable (an update replaced it) is not used.
class AnnouncementCache {
 public:
  // The variable renderers inherit, and the file's name in the profile's folder.
  static const char kVariable[];
  static const char kFileName[];

  explicit AnnouncementCache(const QString& folder);

  // The announcement this executable kept; empty when there is none, it is unreadable or another
  // executable's.
  QByteArray load();
  // Keeps `hello` for the next start unless it is the one kept already.
  void save(const QByteArray& hello);

  // Tells renderers started from now on that the page script has the extensions of `hello`. Call
  // only once the profile's script has them, and before any renderer starts.
  static void exportDigest(const QByteArray& hello);
  // Renderer: whether the browser's page script had the extensions of `hello` when this process started.
  static bool isExported(const QByteArray& hello);

 private:
  QString m_path;
  QByteArray m_kept;
};

}  // namespace cef_internal
