#pragma once
#include <QString>

#include "cef/cef_string.h"

// Text between the runtime's API and Qt. Both keep UTF-16, so nothing is lost either way.
namespace cef_internal {

inline QString toQString(const CefString& text) { return QString::fromStdU16String(text.ToString16()); }

inline CefString toCefString(const QString& text) { return text.toStdU16String(); }

}  // namespace cef_internal
