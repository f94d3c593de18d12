#pragma once
#include <vector>

#include "cef/cef_types.h"

class QKeyEvent;

namespace cef_internal {

// The Windows virtual-key code of a Qt key (F12 gives 123); 0 for keys without one.
int windowsKeyCode(int qtKey, bool keypad);

// The key events a Qt key event stands for: a press gives KEYEVENT_RAWKEYDOWN followed by
// KEYEVENT_CHAR (whose key code is the character) when it types text; a release gives KEYEVENT_KEYUP (none for auto-repeat releases).
std::vector<CefKeyEvent> toCefKeyEvents(const QKeyEvent& event);

}  // namespace cef_internal
