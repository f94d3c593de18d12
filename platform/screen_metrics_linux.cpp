#include "platform/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

// Reads the X server through a connection of its own, so it works on any thread and in processes
// without a Qt GUI (renderers). The primary output's mode is the primary screen; without RandR's
// primary output the whole X screen counts.
PixelSize PrimaryScreenSize() {
  PixelSize size;
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return size;
  const Window root = DefaultRootWindow(display);
  size.width = DisplayWidth(display, DefaultScreen(display));
  size.height = DisplayHeight(display, DefaultScreen(display));

  int eventBase = 0, errorBase = 0;
  if (XRRQueryExtension(display, &eventBase, &errorBase)) {
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root)) {
      const RROutput primary = XRRGetOutputPrimary(display, root);
      if (primary) {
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
      }
      XRRFreeScreenResources(resources);
    }
  }
  XCloseDisplay(display);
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
