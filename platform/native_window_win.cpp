/*
 * Passes each handle straight to Win32 as an HWND, with no lookup or check of its own.
 */
#include "platform/native_window.h"

#include <windows.h>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

void MoveNativeWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  MoveWindow(reinterpret_cast<HWND>(window), x, y, width, height, repaint ? TRUE : FALSE);
}

void SetNativeWindowText(WindowHandle window, const std::u16string& text) {
  // The UTF-16 buffer is read as wchar_t text, a cast that the size assertion above makes valid.
  SetWindowTextW(reinterpret_cast<HWND>(window), reinterpret_cast<const wchar_t*>(text.c_str()));
}

}  // namespace platform
