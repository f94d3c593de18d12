#pragma once
#include "cef/cef_render_process_handler.h"

namespace cef_internal {

// Starts serving the bridge for this renderer process on a thread of its own, in the folder the
// browser process handed down, and announces the registered extensions to the browser process
// (waiting for its answer) unless its page script had them before this process started. Call once, after OnWebKitInitialized. When the endpoint cannot listen, the shell log says why and
// pages' calls give undefined.
void startRendererEndpoint(CefRefPtr<CefRenderProcessHandler> handler);

}  // namespace cef_internal
