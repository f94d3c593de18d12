#pragma once
// Screen sizes as the window system reports them. Callable from any thread, also in processes
// without a Qt GUI (renderers).
namespace platform {

struct PixelSize {
  int width = 0;
  int height = 0;
};

// Size of the primary screen in pixels.
PixelSize PrimaryScreenSize();

// Client area of a full-screen window on the primary screen: the screen less the task bar and the
// title bar.
PixelSize FullScreenClientSize();

}  // namespace platform
