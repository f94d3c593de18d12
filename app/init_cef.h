#pragma once
#include <optional>

// Starts the browser runtime with the program's fixed settings and the application object for this
// process's type.
// In the browser process it returns nothing and the runtime is started. In a browser sub-process (a
// `type` switch) the process's whole life runs inside this call, which then returns the
// sub-process's exit code for main to return (unless the engine ended the process itself).
std::optional<int> InitCef();
