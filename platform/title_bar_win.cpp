#include "platform/title_bar.h"

#include <windows.h>

namespace platform {

bool IsTitleBarDoubleClick(const QByteArray& eventType, void* message) {
  if (eventType != "windows_generic_MSG" || !message)
    return false;
  return static_cast<const MSG*>(message)->message == WM_NCLBUTTONDBLCLK;
}

}  // namespace platform
