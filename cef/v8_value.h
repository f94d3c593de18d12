#pragma once
#include <map>
#include <vector>

#include "cef/cef_v8.h"

namespace cef_internal {

// The one implementation of CefV8Value. Values are plain data: they are copied to and from the
// bridge's wire format, never tied to a live script engine.
class V8Value : public CefV8Value {
 public:
  enum class Type { Undefined, Null, Bool, Int, Double, String, Function, Object };

  struct Property {
    CefRefPtr<CefV8Value> value;
    cef_v8_propertyattribute_t attribute = V8_PROPERTY_ATTRIBUTE_NONE;
  };

  explicit V8Value(Type type) : m_type(type) {}
  static CefRefPtr<V8Value> CreateObject();

  Type type() const { return m_type; }
  // An object's named values in the order they were first set.
  std::vector<std::pair<CefString, Property>> properties() const;

  // CefV8Value methods:
  bool IsUndefined() override { return m_type == Type::Undefined; }
  bool IsNull() override { return m_type == Type::Null; }
  bool IsBool() override { return m_type == Type::Bool; }
  bool IsInt() override { return m_type == Type::Int; }
  bool IsDouble() override { return m_type == Type::Double || m_type == Type::Int; }
  bool IsString() override { return m_type == Type::String; }
  bool IsFunction() override { return m_type == Type::Function; }
  bool IsObject() override { return m_type == Type::Object || m_type == Type::Function; }
  bool GetBoolValue() override;
  std::int32_t GetIntValue() override;
  double GetDoubleValue() override;
  CefString GetStringValue() override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override;

 private:
  friend class CefV8Value;
  Type m_type;
  bool m_bool = false;
  std::int32_t m_int = 0;
  double m_double = 0.0;
  CefString m_string;  // the text of a string, the name of a function
  CefRefPtr<CefV8Handler> m_handler;
  std::vector<std::pair<CefString, Property>> m_properties;

  IMPLEMENT_REFCOUNTING(V8Value);
};

// A script context seen from native code: its global object collects what OnContextCreated sets.
class V8Context : public CefV8Context {
 public:
  V8Context() : m_global(V8Value::CreateObject()) {}

  CefRefPtr<V8Value> global() const { return m_global; }

  // CefV8Context methods:
  CefRefPtr<CefV8Value> GetGlobal() override { return m_global.get(); }
  // The renderer does not model browsers and frames; the program's handlers do not use them.
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame() override { return nullptr; }

 private:
  CefRefPtr<V8Value> m_global;

  IMPLEMENT_REFCOUNTING(V8Context);
};

}  // namespace cef_internal
