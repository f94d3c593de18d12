#include "platform/native_window.h"

#include <QString>
#include <QWidget>

namespace platform {

// Window handles are Qt window ids of this process's own widgets.
void MoveNativeWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  QWidget* widget = QWidget::find(WId(window));
  if (!widget)
    return;
  widget->setGeometry(x, y, width, height);
  if (repaint)
    widget->update();
}

void SetNativeWindowText(WindowHandle window, const std::u16string& text) {
  if (QWidget* widget = QWidget::find(WId(window)))
    widget->setWindowTitle(QString::fromStdU16String(text));
}

}  // namespace platform
