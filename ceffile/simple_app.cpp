#include "ceffile/simple_app.h"

SimpleApp::SimpleApp() = default;

// Media capture (camera, microphone, screen), speech input, Chinese as the language and direct
// connections. Appended whatever the command line holds already: the last occurrence counts.
void SimpleApp::OnBeforeCommandLineProcessing(const CefString&, CefRefPtr<CefCommandLine> command_line) {
  command_line->AppendSwitchWithValue("enable-media-stream", "1");
  command_line->AppendSwitchWithValue("lang", "zh-CN");
  command_line->AppendSwitchWithValue("enable-speech-input", "1");
  command_line->AppendSwitchWithValue("enable-usermedia-screen-capture", "1");
  command_line->AppendSwitch("no-proxy-server");
}

// The main window creates the browser when it is shown; nothing to do here.
void SimpleApp::OnContextInitialized() {}
