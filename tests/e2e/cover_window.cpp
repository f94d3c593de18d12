/*
 * Covers the whole default screen of an X display with a plain raised window and reports whether
 * another window is stacked above it. open connects and maps the cover. isBelow reads the root
 * window's children, bottom to top, and compares the two positions. The destructor closes the
 * connection, and the X server then removes the window.
 */
#include "tests/e2e/cover_window.h"

#include <X11/Xlib.h>

namespace {
// Casts the stored connection back to Xlib's Display.
Display* Connection(void* display) { return static_cast<Display*>(display); }
}  // namespace

CoverWindow::~CoverWindow() {
  if (m_display)
    XCloseDisplay(Connection(m_display));
}

bool CoverWindow::open(const QString& display) {
  // A failed connection returns false and leaves m_display unset, so the destructor has nothing to
  // close.
  Display* connection = XOpenDisplay(display.toLatin1().constData());
  if (!connection)
    return false;
  m_display = connection;
  const int screen = DefaultScreen(connection);
  m_window = XCreateSimpleWindow(connection, RootWindow(connection, screen), 0, 0,
                                 unsigned(DisplayWidth(connection, screen)),
                                 unsigned(DisplayHeight(connection, screen)), 0, 0, 0);
  XMapRaised(connection, m_window);
  // XSync waits until the server has handled the map request, so the cover is on screen before
  // open returns.
  XSync(connection, False);
  return true;
}

bool CoverWindow::isBelow(unsigned long window) {
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  int cover = -1, other = -1;
  if (XQueryTree(Connection(m_display), DefaultRootWindow(Connection(m_display)), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {  // bottom to top
      if (children[i] == m_window)
        cover = int(i);
      if (children[i] == window)
        other = int(i);
    }
    XFree(children);
  }
  // Returns false when either window is not a direct child of the root. A window reparented into a
  // window-manager frame is therefore not found by its own id.
  return cover >= 0 && other > cover;
}
