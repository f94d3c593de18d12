#pragma once
#include <QByteArray>
#include <QString>

// What a version reply offers to a client of one installed version.
struct UpdateOffer {
  bool offered = false;   // a newer release for this platform at level 1, with an https installer
  QString refusal;        // why an offer was turned down, worth a log line; empty for plain stops
  QString version;        // the service's current version
  QString url;            // the installer's https URL
  QString description;    // the release notes
  int level = 0;
  QByteArray sha256;      // "sha256": the installer's digest as hex, empty when the reply has none
  QByteArray signature;   // "signature": base64 Ed25519 signature over the digest, or empty
};

// The largest version reply the client reads.
constexpr qint64 kMaxVersionReplyBytes = 1 << 20;

// Reads the update service's reply `body` for a client at `installedVersion`. Pure: no I/O.
UpdateOffer ParseVersionReply(const QByteArray& body, const QString& installedVersion);
