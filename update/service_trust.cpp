#include "update/service_trust.h"

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslSocket>

#include "update/service_config.h"

namespace {

// Adds the built-in CA to the toolkit's default CA list, once. A CA list set on a request would turn
// off the toolkit's on-demand lookup of the system's roots, so the whole system store would have to
// be listed with it: reading and parsing those ~290 files takes 100-600 ms on the main thread, before
// the first request and so before the main window can ask for its browser. Added to the defaults,
// the built-in CA joins the system's roots, which are still looked up only when a handshake needs
// them. (The call is marked obsolete in Qt 5.15; its replacement, a configuration of its own, turns
// the on-demand lookup off.)
bool AddBuiltInCaToDefaults() {
  const QList<QSslCertificate> builtIn =
      QSslCertificate::fromData(QByteArray(kUpdateServiceCaPem), QSsl::Pem);
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  for (const QSslCertificate& certificate : builtIn)
    QSslSocket::addDefaultCaCertificate(certificate);
  QT_WARNING_POP
  return !builtIn.isEmpty();
}

}  // namespace

void TrustUpdateServiceCa(QNetworkRequest& request) {
  static const bool trusted = AddBuiltInCaToDefaults();
  Q_UNUSED(trusted);
  // The request keeps the defaults, which now hold the built-in CA.
  Q_UNUSED(request);
}
