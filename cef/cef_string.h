/*
 * Holds text as UTF-16, converting from UTF-8, UTF-16 or wide strings when constructed. Equality
 * and ordering compare UTF-16 code units directly, with no locale rules.
 */
#pragma once
#include <string>

// Text as the runtime keeps it: UTF-16 inside, UTF-8 for standard narrow strings.
class CefString {
 public:
  CefString() = default;
  CefString(const char* utf8);
  CefString(const std::string& utf8);
  // A null pointer gives empty text rather than being read.
  CefString(const char16_t* utf16) : m_text(utf16 ? utf16 : u"") {}
  CefString(const std::u16string& utf16) : m_text(utf16) {}
  CefString(const std::wstring& wide);

  std::string ToString() const;  // UTF-8
  std::u16string ToString16() const { return m_text; }
  std::wstring ToWString() const;
  bool empty() const { return m_text.empty(); }
  size_t length() const { return m_text.size(); }

  bool operator==(const CefString& other) const { return m_text == other.m_text; }
  bool operator!=(const CefString& other) const { return m_text != other.m_text; }
  // Orders by code unit value, enough to key sorted containers.
  bool operator<(const CefString& other) const { return m_text < other.m_text; }

 private:
  std::u16string m_text;
};
