#pragma once

// Makes the system's requests to end the browser process (SIGTERM and SIGHUP on Linux: logout,
// shutdown, `kill`) quit the Qt event loop exactly as closing the main window does, so that main
// shuts the browser down in order: page storage is written out and every process ends with code 0.
// Call once in the browser process, after the start-up notices and before the window is shown: a
// request is handled by whichever event loop runs, and quitting a notice's loop before the main loop
// has started would not end the process.
void QuitOnTerminationRequests();
