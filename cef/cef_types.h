#pragma once
#include <cstdint>

// Plain value types shared by the runtime's interfaces.

// A native window: the value of QWidget::winId().
using CefWindowHandle = std::uintptr_t;

struct CefPoint {
  int x = 0;
  int y = 0;
  CefPoint() = default;
  CefPoint(int x_, int y_) : x(x_), y(y_) {}
};

struct CefRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  CefRect() = default;
  CefRect(int x_, int y_, int w_, int h_) : x(x_), y(y_), width(w_), height(h_) {}
};

// Where a page asked a new document to open.
enum cef_window_open_disposition_t {
  WOD_UNKNOWN = 0,
  WOD_CURRENT_TAB = 1,
  WOD_SINGLETON_TAB = 2,
  WOD_NEW_FOREGROUND_TAB = 3,
  WOD_NEW_BACKGROUND_TAB = 4,
  WOD_NEW_POPUP = 5,
  WOD_NEW_WINDOW = 6,
  WOD_SAVE_TO_DISK = 7,
  WOD_OFF_THE_RECORD = 8,
  WOD_IGNORE_ACTION = 9,
};

// Chromium's network error numbers, as far as the program names them.
// The full table of names and numbers is in net_error_codes.h.
enum cef_errorcode_t {
  ERR_NONE = 0,
  ERR_FAILED = -2,
  ERR_ABORTED = -3,
  ERR_CONNECTION_REFUSED = -102,
  ERR_NAME_NOT_RESOLVED = -105,
  ERR_CERT_AUTHORITY_INVALID = -202,
};

// What was under the pointer when a context menu was asked for (bit flags).
enum cef_context_menu_type_flags_t {
  CM_TYPEFLAG_NONE = 0,
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
};

// Command ids of context menu items: the default items, then the range the program may use.
enum cef_menu_id_t {
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_SELECT_ALL = 116,
  MENU_ID_VIEW_SOURCE = 132,
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
};

enum cef_key_event_type_t {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR,
};

// Modifier bits of CefKeyEvent::modifiers.
enum cef_event_flags_t {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
};

// A key event with its Windows virtual-key code (F12 is 123).
struct CefKeyEvent {
  cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
  std::uint32_t modifiers = 0;
  int windows_key_code = 0;
  int native_key_code = 0;
  char16_t character = 0;
  char16_t unmodified_character = 0;
  bool focus_on_editable_field = false;
};

// The platform's own event behind a CefKeyEvent (the QKeyEvent here); may be null.
using CefEventHandle = void*;

enum cef_thread_id_t {
  TID_UI = 0,
};
