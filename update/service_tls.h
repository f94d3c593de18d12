#pragma once
#include <QSslConfiguration>
#include <functional>
#include <openssl/ossl_typ.h>

class QObject;

// The TLS configuration of the update client's version requests: the system's root store plus the
// CA built into the program (kUpdateServiceCaPem). Only these requests trust that CA; the rest of
// the process keeps Qt's defaults. Listing roots on a configuration turns off Qt's on-demand lookup
// of the system store, so the store is read in full (100-600 ms here) once per process, on a
// worker thread, the first time it is asked for; until then nothing waits on the GUI thread.
// `ready` runs from `context`'s event loop once the configuration exists (queued, even when it
// already does); it is dropped if `context` is gone by then. Without a built-in CA it gets Qt's
// defaults.
void WithUpdateServiceTlsConfiguration(QObject* context,
                                       std::function<void(const QSslConfiguration&)> ready);

// Adds the CA built into the program to `store`, an OpenSSL certificate store that already holds
// the system's roots (the installer download's own connection); false if the program has none.
bool AddBuiltInUpdateServiceCa(X509_STORE* store);
