#include "update/version_order.h"

#include <QRegularExpression>
#include <QVersionNumber>

namespace {

bool IsDottedNumber(const QString& version) {
  static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
  return dotted.match(version).hasMatch();
}

}  // namespace

bool IsNewerVersion(const QString& installed, const QString& offered) {
  if (IsDottedNumber(installed) && IsDottedNumber(offered)) {
    return QVersionNumber::compare(QVersionNumber::fromString(installed).normalized(),
                                   QVersionNumber::fromString(offered).normalized()) < 0;
  }
  return installed < offered;
}
