/*
 * Translates Qt key events into the runtime's Windows-style key events. windowsKeyCode tries the
 * keypad codes first, then the letter, digit and function-key ranges, and falls back to a table of
 * named keys. toCefKeyEvents fills modifiers, key code and scan code once and emits zero, one or
 * two events depending on the event type and the typed text.
 */
#include "cef/key_codes.h"

#include <QHash>
#include <QKeyEvent>

namespace cef_internal {

namespace {

const QHash<int, int>& namedKeys() {
  // Shifted and unshifted symbols share an entry value, for example Key_Semicolon and Key_Colon or
  // Key_Equal and Key_Plus. A symbol therefore gets the code of its key whatever the shift state.
  static const QHash<int, int> keys = {
      {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},       {Qt::Key_Backtab, 0x09},
      {Qt::Key_Clear, 0x0C},     {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},
      {Qt::Key_Shift, 0x10},     {Qt::Key_Control, 0x11},   {Qt::Key_Alt, 0x12},
      {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14},  {Qt::Key_Escape, 0x1B},
      {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22},
      {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},
      {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},
      {Qt::Key_Print, 0x2C},     {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},
      {Qt::Key_Help, 0x2F},      {Qt::Key_Meta, 0x5B},      {Qt::Key_Menu, 0x5D},
      {Qt::Key_NumLock, 0x90},   {Qt::Key_ScrollLock, 0x91},
      {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},     {Qt::Key_Equal, 0xBB},
      {Qt::Key_Plus, 0xBB},      {Qt::Key_Comma, 0xBC},     {Qt::Key_Less, 0xBC},
      {Qt::Key_Minus, 0xBD},     {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
      {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},     {Qt::Key_Question, 0xBF},
      {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
      {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
      {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
      {Qt::Key_QuoteDbl, 0xDE},
  };
  return keys;
}

// Keys of the numeric keypad have codes of their own.
int keypadKeyCode(int qtKey) {
  // Keypad digits are offset from 0x60, so keypad 5 gives 0x65. A 0 result makes windowsKeyCode
  // fall back to the ordinary mapping.
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return 0x60 + (qtKey - Qt::Key_0);
  switch (qtKey) {
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Period: return 0x6E;
    case Qt::Key_Slash: return 0x6F;
    default: return 0;
  }
}

// EVENTFLAG_CAPS_LOCK_ON is never set here, since only Qt's modifier flags are read.
std::uint32_t modifiers(const QKeyEvent& event) {
  const Qt::KeyboardModifiers qt = event.modifiers();
  std::uint32_t flags = EVENTFLAG_NONE;
  if (qt & Qt::ShiftModifier) flags |= EVENTFLAG_SHIFT_DOWN;
  if (qt & Qt::ControlModifier) flags |= EVENTFLAG_CONTROL_DOWN;
  if (qt & Qt::AltModifier) flags |= EVENTFLAG_ALT_DOWN;
  if (qt & Qt::MetaModifier) flags |= EVENTFLAG_COMMAND_DOWN;
  if (qt & Qt::KeypadModifier) flags |= EVENTFLAG_IS_KEY_PAD;
  return flags;
}

}  // namespace

int windowsKeyCode(int qtKey, bool keypad) {
  // Checked first so that keypad Plus gets 0x6B rather than the table's 0xBB.
  if (keypad) {
    if (const int code = keypadKeyCode(qtKey))
      return code;
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    return 0x41 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return 0x30 + (qtKey - Qt::Key_0);
  // F12 gives 0x70 + 11 = 123.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
    return 0x70 + (qtKey - Qt::Key_F1);
  // Keys in no range and not in the table give 0.
  return namedKeys().value(qtKey, 0);
}

std::vector<CefKeyEvent> toCefKeyEvents(const QKeyEvent& event) {
  CefKeyEvent key;
  key.modifiers = modifiers(event);
  // The keypad flag comes from the same modifiers, so keypad keys change both the code and
  // EVENTFLAG_IS_KEY_PAD.
  key.windows_key_code = windowsKeyCode(event.key(), event.modifiers() & Qt::KeypadModifier);
  key.native_key_code = int(event.nativeScanCode());

  std::vector<CefKeyEvent> events;
  if (event.type() == QEvent::KeyRelease) {
    // Auto-repeat releases are dropped, so a held key sends repeated RAWKEYDOWN events but only
    // one KEYUP.
    if (event.isAutoRepeat())
      return events;
    key.type = KEYEVENT_KEYUP;
    events.push_back(key);
    return events;
  }
  // Event types other than press and release give an empty list.
  if (event.type() != QEvent::KeyPress)
    return events;
  key.type = KEYEVENT_RAWKEYDOWN;
  events.push_back(key);
  const QString text = event.text();
  // Only the first character of the text is sent, and only when it is printable; otherwise the
  // press gives RAWKEYDOWN alone.
  if (!text.isEmpty() && text.at(0).isPrint()) {
    key.type = KEYEVENT_CHAR;
    key.character = text.at(0).unicode();
    // Typing 'a' gives RAWKEYDOWN with code 0x41 (65), then CHAR with code 97.
    key.windows_key_code = key.character;  // a character event carries the character, as WM_CHAR does
    key.unmodified_character = key.character;
    events.push_back(key);
  }
  return events;
}

}  // namespace cef_internal
