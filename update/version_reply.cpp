/*
 * Turns the service's JSON reply into an UpdateOffer through early returns; each stop keeps the
 * fields read so far, and only the size and URL checks record a refusal.
 */
#include "update/version_reply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

#include "update/version_order.h"

UpdateOffer ParseVersionReply(const QByteArray& body, const QString& installedVersion) {
  UpdateOffer offer;
  // The size check comes before parsing, so an oversized body never reaches the JSON parser.
  if (body.size() > kMaxVersionReplyBytes) {
    offer.refusal = QStringLiteral("version reply larger than %1 bytes").arg(kMaxVersionReplyBytes);
    return offer;
  }
  QJsonParseError parseError;
  const QJsonDocument reply = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return offer;
  const QJsonObject top = reply.object();
  if (!top.contains("data"))
    return offer;
  const QJsonObject data = top.value("data").toObject();
  // A reply for another platform or without a version stops here with the offer empty.
  if (!data.contains("version") || data.value("platform").toString() != "WIN")
    return offer;
  offer.version = data.value("version").toString();
  if (!IsNewerVersion(installedVersion, offer.version) || !data.contains("url"))
    return offer;
  offer.description = data.value("description").toString();
  offer.url = data.value("url").toString();
  offer.level = data.value("level").toInt(0);
  offer.sha256 = data.value("sha256").toString().toLatin1();
  offer.signature = data.value("signature").toString().toLatin1();
  // Levels other than 1 keep every field read but leave offered false.
  if (offer.level != 1)
    return offer;
  const QUrl url(offer.url);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
    offer.refusal = "installer URL is not https: " + offer.url.left(200);
    return offer;
  }
  offer.offered = true;
  return offer;
}
