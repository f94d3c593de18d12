#pragma once

// Starts the browser runtime with the program's fixed settings and the application object for this
// process's type. In a sub-process it runs the process's whole life and ends the process there.
// Returns true in the browser process.
bool InitCef();
