/*
 * Reads the raw MSG only when Qt labels the event as a generic Windows message, and checks for a
 * left double click outside the client area.
 */
#include "platform/title_bar.h"

#include <windows.h>

#include <cstring>

namespace platform {

bool IsTitleBarDoubleClick(const char* eventType, void* message) {
  if (!eventType || std::strcmp(eventType, "windows_generic_MSG") != 0 || !message)
    return false;
  return static_cast<const MSG*>(message)->message == WM_NCLBUTTONDBLCLK;
}

}  // namespace platform
