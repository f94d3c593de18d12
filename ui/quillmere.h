#pragma once
#include <QMainWindow>
#include <QString>

#include "cef/cef_base.h"

class ClientProfile;
class CMyHttps;
class SimpleHandler;
namespace Ui {
class QuillmereClass;
}

// The main window: its label lblWeb carries the embedded browser, created when the label is first
// shown and fitted to the label on every resize. Main thread only.
class Quillmere : public QMainWindow {
  Q_OBJECT

 public:
  explicit Quillmere(QWidget* parent = nullptr);
  ~Quillmere() override;

  void InitBrowser();
  void OnSize(QObject* watched);

 public slots:
  void slot_Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  void changeEvent(QEvent* event) override;

 private:
  QString m_url;
  Ui::QuillmereClass* ui;  // the form's widgets; Qt's parent-child ownership deletes them
  CefRefPtr<SimpleHandler> m_handler;
  ClientProfile* m_profile = nullptr;
  CMyHttps* m_https = nullptr;
};
