#include "update/version_order.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool IsDottedNumber(const QString& version) {
  static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
  return dotted.match(version).hasMatch();
}

// Compares two digit strings as numbers of any length: fewer significant digits is smaller, and
// equal lengths compare digit by digit.
int CompareDigits(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == '0')
    a = a.mid(1);
  while (b.size() > 1 && b.front() == '0')
    b = b.mid(1);
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

bool IsNewerVersion(const QString& installed, const QString& offered) {
  if (!IsDottedNumber(installed) || !IsDottedNumber(offered))
    return installed < offered;
  const QVector<QStringRef> mine = installed.splitRef('.');
  const QVector<QStringRef> theirs = offered.splitRef('.');
  // Missing trailing components count as zero.
  for (int i = 0; i < qMax(mine.size(), theirs.size()); ++i) {
    const QStringView a = i < mine.size() ? QStringView(mine[i]) : QStringView(u"0");
    const QStringView b = i < theirs.size() ? QStringView(theirs[i]) : QStringView(u"0");
    const int order = CompareDigits(a, b);
    if (order != 0)
      return order < 0;
  }
  return false;
}
