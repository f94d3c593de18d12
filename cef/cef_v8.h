#pragma once
#include <cstdint>
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_browser.h"
#include "cef/cef_string.h"

class CefV8Handler;
class CefV8Value;
using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};

// A script value crossing between page script and native code: undefined, null, bool, int, double,
// string, a function backed by a native handler, or an object holding named values.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(std::int32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsObject() = 0;

  virtual bool GetBoolValue() = 0;
  virtual std::int32_t GetIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  // The text of a string value; empty for every other type.
  virtual CefString GetStringValue() = 0;

  // Named values of an object (the global object of a context, for example).
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                        cef_v8_propertyattribute_t attribute) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;

  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
};

// Native code behind script functions.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // Runs the native function `name`. Return true with `retval` set when handled; false gives the
  // script `undefined`. Setting `exception` throws it into the script.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// One script context: the global object of a frame's document.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
};

// Registers script `javascript_code` for every context of this renderer process. Each
// `native function NAME();` declared in it calls `handler` with NAME. Call from OnWebKitInitialized.
bool CefRegisterExtension(const CefString& extension_name, const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler);
