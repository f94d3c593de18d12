#pragma once
// Messages of the window system that Qt does not turn into events.
namespace platform {

// True when `message` of type `eventType` (as QWidget::nativeEvent receives them) is a double click
// on a window's title bar. X11 leaves the title bar to the window manager, so there it is never true.
bool IsTitleBarDoubleClick(const char* eventType, void* message);

}  // namespace platform
