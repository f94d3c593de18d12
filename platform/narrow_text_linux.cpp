/*
 * Converts with UTF-8 both ways; a length of -1 reads up to the terminating NUL.
 */
#include "platform/narrow_text.h"

namespace platform {

QString FromNarrow(const char* text, int length) { return QString::fromUtf8(text, length); }

QByteArray ToNarrow(const QString& text) { return text.toUtf8(); }

}  // namespace platform
