// Feeds arbitrary bytes to the version reply parser and the version order, and checks what they
// promise for every input. Built and run by scripts/fuzz.sh version_reply.
// Input: the installed version up to the first newline, the reply body after it.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "update/version_order.h"
#include "update/version_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), int(size));
  const int newline = input.indexOf('\n');
  const QString installed = QString::fromUtf8(newline < 0 ? QByteArray() : input.left(newline));
  const QByteArray body = newline < 0 ? input : input.mid(newline + 1);

  const UpdateOffer offer = ParseVersionReply(body, installed);
  // An offer is only ever made for a newer release at level 1 with an https installer.
  if (offer.offered && (offer.level != 1 || !offer.refusal.isEmpty() ||
                        !offer.url.startsWith("https:", Qt::CaseInsensitive) ||
                        !IsNewerVersion(installed, offer.version)))
    std::abort();
  // The version order is a strict order: never both ways, never a version newer than itself.
  if (IsNewerVersion(installed, installed))
    std::abort();
  if (IsNewerVersion(installed, offer.version) && IsNewerVersion(offer.version, installed))
    std::abort();
  return 0;
}
