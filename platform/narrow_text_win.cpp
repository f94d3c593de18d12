#include "platform/narrow_text.h"

// Narrow strings on Windows are in the local 8-bit code page (GBK on a Chinese system).
namespace platform {

QString FromNarrow(const char* text, int length) { return QString::fromLocal8Bit(text, length); }

QByteArray ToNarrow(const QString& text) { return text.toLocal8Bit(); }

}  // namespace platform
