#include "cef/cef_client.h"

// A client without handlers: every kind of event keeps the runtime's default behaviour.
CefRefPtr<CefContextMenuHandler> CefClient::GetContextMenuHandler() { return nullptr; }
CefRefPtr<CefDisplayHandler> CefClient::GetDisplayHandler() { return nullptr; }
CefRefPtr<CefKeyboardHandler> CefClient::GetKeyboardHandler() { return nullptr; }
CefRefPtr<CefLifeSpanHandler> CefClient::GetLifeSpanHandler() { return nullptr; }
CefRefPtr<CefLoadHandler> CefClient::GetLoadHandler() { return nullptr; }
CefRefPtr<CefRequestHandler> CefClient::GetRequestHandler() { return nullptr; }
