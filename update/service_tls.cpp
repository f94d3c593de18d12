#include "update/service_tls.h"

#include <QFutureWatcher>
#include <QList>
#include <QSslCertificate>
#include <QThreadPool>
#include <QtConcurrent>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/thread_priority.h"
#include "update/service_config.h"

namespace {

QSslConfiguration BuildConfiguration() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate> builtIn =
      QSslCertificate::fromData(QByteArray(kUpdateServiceCaPem), QSsl::Pem);
  if (!builtIn.isEmpty())
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + builtIn);
  return configuration;
}

}  // namespace

void WithUpdateServiceTlsConfiguration(QObject* context,
                                       std::function<void(const QSslConfiguration&)> ready) {
  // Started once; every later caller shares the result. The first request is made while the window
  // starts its browser, and reading the store costs about 100 ms of processor time: the reader has a
  // thread of its own at a lowered priority, so that it takes what the start leaves over.
  static QThreadPool reader;
  static const QFuture<QSslConfiguration> configuration = QtConcurrent::run(&reader, [] {
    platform::LowerCurrentThreadPriority();
    return BuildConfiguration();
  });
  auto* watcher = new QFutureWatcher<QSslConfiguration>(context);
  QObject::connect(watcher, &QFutureWatcher<QSslConfiguration>::finished, context,
                   [watcher, ready = std::move(ready)] {
                     watcher->deleteLater();
                     ready(watcher->result());
                   });
  watcher->setFuture(configuration);
}

bool AddBuiltInUpdateServiceCa(X509_STORE* store) {
  BIO* bio = BIO_new_mem_buf(kUpdateServiceCaPem, -1);
  bool added = false;
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    added = X509_STORE_add_cert(store, certificate) == 1 || added;
    X509_free(certificate);
  }
  BIO_free(bio);
  return added;
}
