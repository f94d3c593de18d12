#include "platform/child_handles.h"

namespace platform {

// Windows passes a handle to a child only when the handle was made inheritable and the child is
// started with inheritance; the client makes none inheritable, so there is nothing to mark.
void KeepDescriptorsFromChildren() {}

}  // namespace platform
