#pragma once
#include <QDialog>
#include <QString>
#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
namespace Ui {
class UpdateFrm;
}

// The update prompt: the offered and installed versions, the release notes, and one button that
// follows the installer download and, once this run's download is complete, starts the installer and
// quits the client. It knows nothing of the update client beyond the calls below and its signal.
class UpdateFrm : public QDialog {
  Q_OBJECT

 public:
  // `level` is the service's update level; the prompt shows nothing of it.
  UpdateFrm(QString newVersion, QString localVersion, QString description, int level);
  ~UpdateFrm() override;

  // Progress of the installer download; `bytesTotal` is -1 when the size is unknown.
  void OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
  // The download has ended: `completed` when the installer file is whole and in place.
  void OnDownloadFinished(bool completed);
  // The button: starts the downloaded installer and quits, or asks for the download again after a
  // failed one. Before this run's download has completed it does nothing else.
  void OnUpdateClicked();

 signals:
  // The user pressed the button after a failed download.
  void DownloadRequested();

 private:
  enum class Stage { kWaiting, kDownloading, kFailed, kReady };
  void ShowStage(Stage stage);

  std::unique_ptr<Ui::UpdateFrm> ui;
  QLabel* lbl_NewVersion;
  QLabel* lbl_Notes;
  QTextEdit* txt_Notes;
  QHBoxLayout* lay_Bottom;
  QLabel* lbl_CurVersion;
  QPushButton* btn_Update;
  Stage m_stage = Stage::kWaiting;
};
