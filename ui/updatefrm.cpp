#include "ui/updatefrm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include "platform/child_handles.h"
#include "ui_updatefrm.h"
#include "update/update_files.h"

namespace {

const QString kStartText = QStringLiteral("开始下载");
const QString kDownloadingText = QStringLiteral("正在下载：");
const QString kReadyText = QStringLiteral("立即更新");

// Release notes come from the network: their markup is drawn, but nothing they name (images, style
// sheets, local files such as /dev/zero) is ever loaded. Images get an empty placeholder: with no
// resource at all, the text layout would read an image's path from disk by itself.
class NotesDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int type, const QUrl& /*name*/) override {
    if (type == QTextDocument::ImageResource) {
      QImage placeholder(1, 1, QImage::Format_ARGB32);
      placeholder.fill(Qt::transparent);
      return placeholder;
    }
    return QVariant();
  }
};

}  // namespace

UpdateFrm::UpdateFrm(QString newVersion, QString localVersion, QString description, int /*level*/)
    : QDialog(nullptr), ui(new Ui::UpdateFrm) {
  ui->setupUi(this);
  setMinimumSize(418, 338);
  setWindowTitle(QStringLiteral("检测到系统升级"));
  setWindowIcon(QIcon(QStringLiteral(":Quillmere/Resources/favicon64.ico")));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  lbl_NewVersion = new QLabel();
  lbl_Notes = new QLabel();
  txt_Notes = new QTextEdit();
  lay_Bottom = new QHBoxLayout();
  lbl_CurVersion = new QLabel();
  btn_Update = new QPushButton();

  ui->verticalLayout->addSpacing(16);
  lbl_NewVersion->setStyleSheet(
      "QLabel{font-family:PingFangSC-Regular;font-size: 20px;color:rgba(0,0,0,1);}");
  lbl_NewVersion->setText(QStringLiteral("发现新版本:") + newVersion);
  ui->verticalLayout->addWidget(lbl_NewVersion);
  ui->verticalLayout->addSpacing(10);
  lbl_Notes->setStyleSheet(
      "QLabel{font-size:16px;font-family:PingFangSC - Regular;color:rgba(51,51,51,0.8);}");
  lbl_Notes->setText(QStringLiteral("【优化内容】"));
  ui->verticalLayout->addWidget(lbl_Notes);
  ui->verticalLayout->addSpacing(10);
  txt_Notes->setDocument(new NotesDocument(txt_Notes));
  txt_Notes->setEnabled(false);
  txt_Notes->setStyleSheet(
      "QTextEdit{font-size:14px;font-family:PingFangSC-Regular;color:rgba(51,51,51,0.7);}");
  txt_Notes->setText(description);  // rich text when it looks like markup, plain text otherwise
  ui->verticalLayout->addWidget(txt_Notes);

  lbl_CurVersion->setStyleSheet("QLabel{font-size:14px;color:rgba(153,153,153,1);}");
  lbl_CurVersion->setText(QStringLiteral("当前版本号:") + localVersion);
  btn_Update->setStyleSheet(
      "QPushButton{background:rgba(21,117,209,1);width:126px;heigth:36px;font-size:16px; "
      "color:rgba(255, 255, 255, 1);}");
  btn_Update->setText(kStartText);
  lay_Bottom->addWidget(lbl_CurVersion);
  lay_Bottom->addStretch(0);
  lay_Bottom->addWidget(btn_Update);
  ui->verticalLayout->addLayout(lay_Bottom);

  connect(btn_Update, &QPushButton::clicked, this, &UpdateFrm::OnUpdateClicked);
}

UpdateFrm::~UpdateFrm() = default;

void UpdateFrm::OnDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
  ShowStage(Stage::kDownloading);
  QString text;
  if (bytesTotal > 0) {
    const qint64 percent = qMin<qint64>(bytesReceived * 100 / bytesTotal, 100);
    text = kDownloadingText + QString::number(int(percent), 10) + "%";
  } else {
    // The server did not say how much is coming: show what has arrived.
    text = kDownloadingText +
           QLocale::c().formattedDataSize(bytesReceived, 1, QLocale::DataSizeTraditionalFormat);
  }
  // Reports come per network chunk; re-laying out the button for an unchanged text is wasted work.
  if (btn_Update->text() != text)
    btn_Update->setText(text);
}

void UpdateFrm::OnDownloadFinished(bool completed) {
  ShowStage(completed ? Stage::kReady : Stage::kFailed);
}

void UpdateFrm::OnUpdateClicked() {
  if (m_stage == Stage::kFailed) {
    ShowStage(Stage::kWaiting);
    emit DownloadRequested();
    return;
  }
  if (m_stage != Stage::kReady)
    return;  // nothing complete to start yet

  const QString installer = InstallerPath();
  platform::KeepDescriptorsFromChildren();  // the installer outlives us and starts the new client
  if (QProcess::startDetached(installer, QStringList()))
    LogUpdate(QStringLiteral("启动更新线程成功！"));
  else
    LogUpdate(QStringLiteral("启动更新线程失败，文件地址是：") + installer);
  QCoreApplication::quit();
}

void UpdateFrm::ShowStage(Stage stage) {
  m_stage = stage;
  btn_Update->setEnabled(stage != Stage::kDownloading);
  if (stage == Stage::kReady)
    btn_Update->setText(kReadyText);
  else if (stage != Stage::kDownloading)
    btn_Update->setText(kStartText);
}
