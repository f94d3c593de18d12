#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class FrmDownLoad;
}

// A fixed-layout installer download dialog: a progress bar, a caption and an "install update" button.
// The update client holds one for its whole life; nothing shows it, feeds it or connects its button.
class CDownloadForm : public QDialog {
  Q_OBJECT

 public:
  CDownloadForm();
  ~CDownloadForm() override;

 private:
  std::unique_ptr<Ui::FrmDownLoad> ui;
};
