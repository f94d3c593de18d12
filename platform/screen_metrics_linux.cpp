#include "platform/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <mutex>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

// One connection per process, opened on first use and kept: opening a connection costs far more
// than the two requests a query needs, and the profile is probed on every page call. Sizes are
// asked of the server each time (never taken from the connection's start-up data), so a changed
// resolution shows at once.
std::mutex g_displayLock;
Display* g_display = nullptr;

}  // namespace

// Reads the X server through a connection of its own, so it works on any thread and in processes
// without a Qt GUI (renderers). The primary output's mode is the primary screen; without RandR's
// primary output the whole X screen counts.
PixelSize PrimaryScreenSize() {
  PixelSize size;
  std::lock_guard<std::mutex> lock(g_displayLock);
  if (!g_display)
    g_display = XOpenDisplay(nullptr);
  Display* display = g_display;
  if (!display)
    return size;
  const Window root = DefaultRootWindow(display);
  Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth)) {
    size.width = int(width);
    size.height = int(height);
  }

  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    const RROutput primary = XRRGetOutputPrimary(display, root);
    XRRScreenResources* resources = primary ? XRRGetScreenResourcesCurrent(display, root) : nullptr;
    if (resources) {
      if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
        if (output->crtc) {
          if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
            if (crtc->width > 0 && crtc->height > 0) {
              size.width = int(crtc->width);
              size.height = int(crtc->height);
            }
            XRRFreeCrtcInfo(crtc);
          }
        }
        XRRFreeOutputInfo(output);
      }
      XRRFreeScreenResources(resources);
    }
  }
  return size;
}

// The primary screen less the panels the window manager reserves. Only the browser process asks,
// on its GUI thread; without a Qt GUI the whole screen is the answer.
PixelSize FullScreenClientSize() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      return {area.width(), area.height()};
    }
  }
  return PrimaryScreenSize();
}

}  // namespace platform
