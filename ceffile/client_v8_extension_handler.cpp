#include "ceffile/client_v8_extension_handler.h"

#include <QString>
#include <string>

#include "app/logger.h"
#include "platform/narrow_text.h"
#include "system/client_profile.h"

namespace {

// Page arguments are logged whole up to this many characters; a longer one is cut there and says
// how much was left out, so that a page cannot fill the disk through the log.
constexpr int kMaxLoggedArgumentCharacters = 4096;

// `value` as one piece of a log line: backslashes, line breaks and other control characters are
// written as escapes, so that an argument can never start a line of its own or end the line early
// (the log cuts a line at its first NUL).
std::string LoggedArgument(const CefString& value) {
  const std::u16string text = value.ToString16();
  QString logged;
  int characters = 0;
  std::size_t i = 0;
  for (; i < text.size() && characters < kMaxLoggedArgumentCharacters; ++i, ++characters) {
    const char16_t c = text[i];
    if (c == u'\\')
      logged += QLatin1String("\\\\");
    else if (c == u'\r')
      logged += QLatin1String("\\r");
    else if (c == u'\n')
      logged += QLatin1String("\\n");
    else if (c < 0x20 && c != u'\t')
      logged += QString("\\x%1").arg(int(c), 2, 16, QChar('0'));
    else
      logged += QChar(c);
    // A surrogate pair is one character and is never split.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1]))
      logged += QChar(text[++i]);
  }
  std::size_t left = 0;
  for (; i < text.size(); ++i, ++left) {
    if (QChar::isHighSurrogate(text[i]) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1]))
      ++i;
  }
  if (left > 0)
    logged += QString("…(%1 more characters)").arg(left);
  return logged.toStdString();
}

}  // namespace

ClientV8ExtensionHandler::ClientV8ExtensionHandler() : m_profile(ClientProfile::instance()) {}

bool ClientV8ExtensionHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                                       const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                       CefString& exception) {
  Logger::instance()->shell("Execute in, name is :" + name.ToString());

  if (name == CefString("NativeLogin")) {
    if (arguments.size() == 2) {
      const std::string first = LoggedArgument(arguments[0]->GetStringValue());
      const std::string second = LoggedArgument(arguments[1]->GetStringValue());
      Logger::instance()->shell("param：你好" + first + ", " + second);
      retval = CefV8Value::CreateInt(0);
    } else {
      retval = CefV8Value::CreateInt(2);
    }
    return true;
  }

  if (name == CefString("GetId")) {
    if (!arguments.empty())
      return false;
    const QString json = m_profile->BuildProfileJson();
    const std::string text = json.toStdString();
    Logger::instance()->shell("retval : " + text);
    retval = CefV8Value::CreateString(text);
    return true;
  }

  return false;
}
