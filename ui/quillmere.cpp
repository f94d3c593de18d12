#include "ui/quillmere.h"

#include <QMessageBox>
#include <string>

#include "app/logger.h"
#include "cef/cef_browser.h"
#include "ceffile/simple_handler.h"
#include "platform/narrow_text.h"
#include "platform/native_window.h"
#include "platform/screen_metrics.h"
#include "platform/title_bar.h"
#include "system/client_profile.h"
#include "ui_quillmere.h"
#include "update/cmyhttps.h"

namespace {

// What the hidden test button loads: a page of the local test server.
const char kTestAddress[] = "https://127.0.0.1:8443/";

}  // namespace

Quillmere::Quillmere(QWidget* parent) : QMainWindow(parent), ui(new Ui::QuillmereClass) {
  m_profile = ClientProfile::instance();
  m_url = m_profile->m_startUrl;
  ui->setupUi(this);
  ui->BtnTest->setVisible(false);
  connect(ui->BtnTest, SIGNAL(clicked()), this, SLOT(slot_Click()));
  ui->lblWeb->installEventFilter(this);

  const QString version = m_profile->ReadInstalledVersion();
  if (version.isEmpty()) {
    QMessageBox::information(nullptr, platform::FromNarrow("提示"),
                             platform::FromNarrow("版本文件丢失，请联系客服解决！"), QMessageBox::Yes);
  } else {
    m_https = new CMyHttps(version);
    m_https->CheckVersion();
  }
}

Quillmere::~Quillmere() {
  delete m_https;
  m_handler = nullptr;
  delete ui;
}

bool Quillmere::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && !m_handler) {
    const platform::PixelSize size = platform::FullScreenClientSize();
    setFixedSize(size.width, size.height);
    setWindowState(Qt::WindowMaximized);
    if (watched == ui->lblWeb)
      InitBrowser();
    return true;
  }
  if (event->type() == QEvent::Resize) {
    OnSize(watched);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void Quillmere::InitBrowser() {
  Logger::instance()->shell("InitBrowser Come In");
  const std::string url = m_url.toStdString();  // UTF-8
  const CefWindowHandle hwnd = CefWindowHandle(ui->lblWeb->winId());

  // Qt's right and bottom are the last pixels inside: the browser starts one pixel short of the
  // label until the first resize fits it.
  const QRect rect = ui->lblWeb->rect();
  Logger::instance()->shell("InitBrowser视频的宽高分别是：" + std::to_string(rect.left()) + "--" +
                            std::to_string(rect.right()));

  CefWindowInfo windowInfo;
  windowInfo.SetAsChild(hwnd, CefRect(rect.left(), rect.top(), rect.right() - rect.left(),
                                      rect.bottom() - rect.top()));
  CefBrowserSettings settings;
  m_handler = new SimpleHandler();
  CefBrowserHost::CreateBrowser(windowInfo, m_handler.get(), url, settings, nullptr);
  Logger::instance()->shell("InitBrowser leave");
}

void Quillmere::OnSize(QObject* watched) {
  if (!m_handler || watched != ui->lblWeb)
    return;
  const QRect r = ui->lblWeb->rect();
  const SimpleHandler::BrowserList browsers = m_handler->GetBrowserList();
  if (browsers.empty())
    return;
  const CefWindowHandle hwnd = browsers.front()->GetHost()->GetWindowHandle();
  Logger::instance()->shell("OnSize视频的宽高分别是：" + std::to_string(r.left()) + "--" +
                            std::to_string(r.right()));
  Logger::instance()->shell("移动后的位置：" + std::to_string(r.x()) + "::" + std::to_string(r.y()));
  platform::MoveNativeWindow(hwnd, r.x(), r.y(), r.width(), r.height(), true);
}

void Quillmere::slot_Click() {
  if (!m_handler)
    return;
  const SimpleHandler::BrowserList browsers = m_handler->GetBrowserList();
  if (browsers.empty())
    return;
  browsers.front()->GetMainFrame()->LoadURL(kTestAddress);
}

// The size is fixed and the browser is fitted by the label's filter: the window's own show, resize
// and state changes need nothing.
void Quillmere::resizeEvent(QResizeEvent*) {}

void Quillmere::showEvent(QShowEvent*) {}

void Quillmere::changeEvent(QEvent*) {}

// A double click on the title bar neither maximizes nor restores the window.
bool Quillmere::nativeEvent(const QByteArray& eventType, void* message, long*) {
  return platform::IsTitleBarDoubleClick(eventType.constData(), message);
}
