/*
 * Implements CefV8Value as plain data. Each Create function sets the type tag and the one matching
 * field. Each getter returns its field only when the tag matches, and otherwise falls back to
 * zero, false, an empty string or null. Objects and functions keep their named properties as an
 * ordered list of key-value pairs, searched linearly.
 */
#include "cef/v8_value.h"

#include <cmath>

namespace cef_internal {

CefRefPtr<V8Value> V8Value::CreateObject() { return new V8Value(Type::Object); }

bool V8Value::GetBoolValue() { return m_type == Type::Bool && m_bool; }

std::int32_t V8Value::GetIntValue() {
  if (m_type == Type::Int)
    return m_int;
  // A double converts only when it is finite and within int32 range, truncating toward zero: 3.9
  // gives 3, while 3e9 or NaN gives 0.
  if (m_type == Type::Double && std::isfinite(m_double) && m_double >= -2147483648.0 && m_double <= 2147483647.0)
    return std::int32_t(m_double);
  return 0;
}

double V8Value::GetDoubleValue() {
  // Int values also answer as doubles, which matches IsDouble being true for them.
  if (m_type == Type::Int)
    return m_int;
  return m_type == Type::Double ? m_double : 0.0;
}

CefString V8Value::GetStringValue() { return m_type == Type::String ? m_string : CefString(); }

bool V8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) {
  // Functions count as objects here, so they can carry properties too; a null value is refused and
  // nothing changes.
  if (!IsObject() || !value)
    return false;
  // A key set again keeps its first position; only its value and attribute are replaced.
  for (auto& entry : m_properties) {
    if (entry.first == key) {
      entry.second = Property{value, attribute};
      return true;
    }
  }
  m_properties.emplace_back(key, Property{value, attribute});
  return true;
}

CefRefPtr<CefV8Value> V8Value::GetValue(const CefString& key) {
  for (const auto& entry : m_properties) {
    if (entry.first == key)
      return entry.second.value;
  }
  return nullptr;
}

// Returns a copy of the list, so callers cannot add or change properties through it.
std::vector<std::pair<CefString, V8Value::Property>> V8Value::properties() const { return m_properties; }

CefString V8Value::GetFunctionName() { return m_type == Type::Function ? m_string : CefString(); }

CefRefPtr<CefV8Handler> V8Value::GetFunctionHandler() { return m_type == Type::Function ? m_handler : nullptr; }

}  // namespace cef_internal

using cef_internal::V8Value;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new V8Value(V8Value::Type::Undefined); }

CefRefPtr<CefV8Value> CefV8Value::CreateNull() { return new V8Value(V8Value::Type::Null); }

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  V8Value* v = new V8Value(V8Value::Type::Bool);
  v->m_bool = value;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(std::int32_t value) {
  V8Value* v = new V8Value(V8Value::Type::Int);
  v->m_int = value;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  V8Value* v = new V8Value(V8Value::Type::Double);
  v->m_double = value;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  V8Value* v = new V8Value(V8Value::Type::String);
  v->m_string = value;
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler) {
  V8Value* v = new V8Value(V8Value::Type::Function);
  v->m_string = name;
  v->m_handler = handler;
  return v;
}
