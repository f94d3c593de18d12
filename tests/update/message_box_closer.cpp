/*
 * Every 20 ms from construction on, the object looks for visible top-level QMessageBox windows. It
 * records the title, text and icon of each, then clicks its OK button, or rejects the box if it
 * has none. texts() returns the recorded texts in the order the boxes were seen.
 */
#include "message_box_closer.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxCloser::MessageBoxCloser() {
  QObject::connect(&m_timer, &QTimer::timeout, [this] { closeVisibleBoxes(); });
  m_timer.start(20);
}

QStringList MessageBoxCloser::texts() const {
  QStringList texts;
  for (const Box& box : m_boxes)
    texts << box.text;
  return texts;
}

void MessageBoxCloser::closeVisibleBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible())
      continue;
    m_boxes << Box{box->windowTitle(), box->text(), box->icon()};
    box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
  }
}
