#pragma once
#include <cstdint>
#include <string>

// Operations on native windows by handle (a QWidget::winId() value).
namespace platform {

using WindowHandle = std::uintptr_t;

// Moves and resizes `window` inside its parent; `repaint` asks for an immediate repaint.
void MoveNativeWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);

// Sets the window's text (its caption for a top-level window).
void SetNativeWindowText(WindowHandle window, const std::u16string& text);

}  // namespace platform
