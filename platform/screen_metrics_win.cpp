/*
 * Each size comes from GetSystemMetrics on every call; nothing is kept between calls.
 */
#include "platform/screen_metrics.h"

#include <windows.h>

namespace platform {

PixelSize PrimaryScreenSize() {
  PixelSize size;
  // GetSystemMetrics gives 0 when it fails, the same as PixelSize's defaults.
  size.width = GetSystemMetrics(SM_CXSCREEN);
  size.height = GetSystemMetrics(SM_CYSCREEN);
  return size;
}

PixelSize FullScreenClientSize() {
  PixelSize size;
  size.width = GetSystemMetrics(SM_CXFULLSCREEN);
  size.height = GetSystemMetrics(SM_CYFULLSCREEN);
  return size;
}

}  // namespace platform
