#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace testsupport {

// Real X input and window facts on one display, through xdotool, xprop and xwininfo, for what must
// pass through the window system (key presses reaching the native window, right clicks, window hints).
class XInput {
 public:
  explicit XInput(const QString& display) : m_display(display) {}

  // Presses and releases a key combination such as "F12" or "ctrl+a" in the focused window.
  bool key(const QString& combination);
  // Moves the pointer to screen coordinates and clicks `button` (1 left, 2 middle, 3 right), holding
  // `modifiers` (xdotool names: "ctrl", "shift", "alt").
  bool click(int x, int y, int button = 1, const QStringList& modifiers = {});
  // Asks a top-level window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  bool requestClose(qulonglong window);
  // Gives the keyboard focus to a window.
  bool focus(qulonglong window);

  // Visible top-level windows (children of the root) whose _NET_WM_PID is `pid`.
  QList<qulonglong> windowsOfPid(qint64 pid);
  // A window's position on the screen and its size.
  QRect geometry(qulonglong window);
  bool resize(qulonglong window, int width, int height);
  // A window property as xprop prints it ("" when the window has none).
  QString property(qulonglong window, const QString& name);
  // The window's title (_NET_WM_NAME, UTF-8).
  QString title(qulonglong window);
  // Child windows (recursively) with their geometry relative to `window`.
  QList<QPair<qulonglong, QRect>> children(qulonglong window);

  // Saves an image of the whole screen; false when `import` failed.
  bool screenshot(const QString& path);

  // Runs a program with DISPLAY set; its standard output, or a null string when it failed.
  QString run(const QString& program, const QStringList& arguments, int timeoutMs = 15000);

 private:
  QString m_display;
};

}  // namespace testsupport
