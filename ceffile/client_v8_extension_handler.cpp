#include "ceffile/client_v8_extension_handler.h"

#include <string>

#include "app/logger.h"
#include "platform/narrow_text.h"
#include "system/client_profile.h"

ClientV8ExtensionHandler::ClientV8ExtensionHandler() : m_profile(ClientProfile::instance()) {}

bool ClientV8ExtensionHandler::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                                       const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                       CefString& exception) {
  Logger::instance()->shell("Execute in, name is :" + name.ToString());

  if (name == CefString("NativeLogin")) {
    if (arguments.size() == 2) {
      const std::string first = arguments[0]->GetStringValue().ToString();
      const std::string second = arguments[1]->GetStringValue().ToString();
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
