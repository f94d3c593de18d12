#pragma once
#include "cef/cef_app.h"
#include "cef/cef_command_line.h"

class QWebEngineProfile;

// State of the runtime in the browser process, set up by CefInitialize. Main thread only.
namespace cef_internal {

// The profile every browser uses; null before CefInitialize and after CefShutdown.
QWebEngineProfile* profile();

// The command line Chromium was started with (after the application's changes and the settings).
CefRefPtr<CefCommandLine> browserCommandLine();

// True while pages may capture camera, microphone and screen ("enable-media-stream" on).
bool mediaStreamEnabled();

// Chromium's switches from a command line, as QTWEBENGINE_CHROMIUM_FLAGS takes them: every switch,
// values with blanks in double quotes. The program and plain arguments are left out.
QByteArray chromiumFlags(CefRefPtr<CefCommandLine> commandLine);

}  // namespace cef_internal
