/*
 * Sets a window description as a child within bounds, or as a named popup.
 */
#include "cef/cef_browser.h"

void CefWindowInfo::SetAsChild(CefWindowHandle parent, const CefRect& rect) {
  child = true;
  parent_window = parent;
  bounds = rect;
}

void CefWindowInfo::SetAsPopup(CefWindowHandle parent, const CefString& name) {
  child = false;
  parent_window = parent;
  window_name = name;
}
