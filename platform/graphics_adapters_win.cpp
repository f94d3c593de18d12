#include "platform/graphics_adapters.h"

#include <dxgi.h>
#include <windows.h>

namespace platform {
namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
class Released {
 public:
  ~Released() {
    if (m_pointer)
      m_pointer->Release();
  }
  T* operator->() const { return m_pointer; }
  T** out() { return &m_pointer; }

 private:
  T* m_pointer = nullptr;
};

}  // namespace

bool ListGraphicsAdapters(std::vector<std::u16string>* descriptions) {
  Released<IDXGIFactory> factory;
  if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(factory.out()))))
    return false;
  for (UINT i = 0;; ++i) {
    Released<IDXGIAdapter> adapter;
    if (factory->EnumAdapters(i, adapter.out()) == DXGI_ERROR_NOT_FOUND)
      break;
    // Every listed adapter keeps its place; one whose description cannot be read shows as empty.
    DXGI_ADAPTER_DESC desc = {};
    if (FAILED(adapter->GetDesc(&desc)))
      desc.Description[0] = L'\0';
    desc.Description[sizeof(desc.Description) / sizeof(desc.Description[0]) - 1] = L'\0';
    descriptions->push_back(reinterpret_cast<const char16_t*>(desc.Description));
  }
  return true;
}

}  // namespace platform
