/*
 * Converts between CefString's UTF-16 text and UTF-8 or wide standard strings by passing through
 * QString in both directions; a null char pointer becomes empty text.
 */
#include "cef/cef_string.h"

#include <QString>

CefString::CefString(const char* utf8) : m_text(QString::fromUtf8(utf8 ? utf8 : "").toStdU16String()) {}

CefString::CefString(const std::string& utf8)
    : m_text(QString::fromUtf8(utf8.data(), int(utf8.size())).toStdU16String()) {}

CefString::CefString(const std::wstring& wide) : m_text(QString::fromStdWString(wide).toStdU16String()) {}

std::string CefString::ToString() const { return QString::fromStdU16String(m_text).toStdString(); }

std::wstring CefString::ToWString() const { return QString::fromStdU16String(m_text).toStdWString(); }
