#include "platform/title_bar.h"

namespace platform {

// The window manager owns the title bar on X11; its double clicks never reach the client.
bool IsTitleBarDoubleClick(const char*, void*) { return false; }

}  // namespace platform
