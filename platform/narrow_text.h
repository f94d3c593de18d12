#pragma once
#include <QByteArray>
#include <QString>
#include <string>

// The program's narrow strings (log messages, fixed texts) use the platform's narrow encoding:
// UTF-8 on Linux whatever the locale, the local 8-bit code page on Windows.
namespace platform {

QString FromNarrow(const char* text, int length = -1);
inline QString FromNarrow(const std::string& text) { return FromNarrow(text.data(), int(text.size())); }
QByteArray ToNarrow(const QString& text);

}  // namespace platform
