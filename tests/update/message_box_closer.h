#pragma once
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

// Closes every message box that shows up while it lives, as a user pressing OK would, and remembers
// what each one said. Boxes run their own modal loops, in which its timer keeps firing.
class MessageBoxCloser {
 public:
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
  };

  MessageBoxCloser();
  const QList<Box>& boxes() const { return m_boxes; }
  QStringList texts() const;

 private:
  void closeVisibleBoxes();

  QTimer m_timer;
  QList<Box> m_boxes;
};
