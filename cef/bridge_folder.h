#pragma once
#include <QString>

struct stat;

namespace cef_internal {

// The folder the script bridge's local endpoints live in: made by the browser process with a name
// nobody can guess (mkdtemp, mode 0700) under $XDG_RUNTIME_DIR, or under the temporary folder when
// that is not the user's own. Only this user can enter it, so no other user can take, replace or
// reach an endpoint. Renderers inherit its path through an environment variable. A lock file inside
// is held while the browser process lives, so a later start tells a folder left by a killed client
// from one in use.
class BridgeFolder {
 public:
  // Names of the folders (a random tail follows) and of the variable handing the path down.
  static const char kNamePrefix[];
  static const char kVariable[];
  static const char kLockName[];

  // Makes the folder and exports its path for renderers started from now on; path() is empty when
  // that failed (why() says why).
  BridgeFolder();
  // Removes the folder with everything in it.
  ~BridgeFolder();
  BridgeFolder(const BridgeFolder&) = delete;
  BridgeFolder& operator=(const BridgeFolder&) = delete;

  QString path() const { return m_path; }
  QString why() const { return m_why; }

  // Where folders are made: $XDG_RUNTIME_DIR when it is private to this user, else the temporary folder.
  static QString parent();
  // Renderer: the folder the browser process handed down; empty with *why when there is none or it
  // is not a directory of this user that only this user can enter.
  static QString inherited(QString* why);
  // A directory (not a link) owned by this user with no access for anyone else.
  static bool isPrivate(const QString& path, QString* why);
  // The same for what lstat (or fstatat without following links) told of `path`.
  static bool isPrivate(const QString& path, const struct stat& info, QString* why);

  static QString browserEndpoint(const QString& folder);
  static QString rendererEndpoint(const QString& folder, qint64 pid);

 private:
  QString m_path;
  QString m_why;
  int m_lock = -1;
};

}  // namespace cef_internal
