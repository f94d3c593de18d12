#pragma once
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVector>

class QWebEngineProfile;

namespace cef_internal {

// The script every document of every page runs first (page_bridge.js), with the extensions renderers
// announced built in, so pages whose policy forbids eval have them too. Kept up to date in the
// profile's script collection.
class PageScript {
 public:
  void setProfile(QWebEngineProfile* profile);

  // A renderer's announcement ({"op":"hello","extensions":[...]}): learns the extensions, updating
  // the profile's script when any is new or changed.
  void learn(const QByteArray& hello);

  // The page script as built now.
  QString text() const;

 private:
  struct Extension {
    QString name;
    QString script;
  };

  void updateProfile();

  QPointer<QWebEngineProfile> m_profile;
  QVector<Extension> m_extensions;
};

}  // namespace cef_internal
