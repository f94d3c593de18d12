#include "update/service_trust.h"

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "update/service_config.h"

namespace {

// The system's roots plus the built-in CA; empty when no CA is built in. Listing CAs turns off the
// toolkit's on-demand loading of the system's roots, which is why they are listed too.
QList<QSslCertificate> LoadTrustedCas() {
  const QList<QSslCertificate> builtIn =
      QSslCertificate::fromData(QByteArray(kUpdateServiceCaPem), QSsl::Pem);
  if (builtIn.isEmpty())
    return {};
  return QSslConfiguration::systemCaCertificates() + builtIn;
}

}  // namespace

void TrustUpdateServiceCa(QNetworkRequest& request) {
  static const QList<QSslCertificate> trusted = LoadTrustedCas();
  if (trusted.isEmpty())
    return;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setCaCertificates(trusted);
  request.setSslConfiguration(tls);
}
