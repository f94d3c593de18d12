#pragma once
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/accessibility.h"
#include "tests/support/client_process.h"
#include "tests/support/devtools_client.h"
#include "tests/support/installed_client.h"
#include "tests/support/update_service.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_display.h"

namespace testsupport {

// The client as a user meets it: installed in a private application folder, started on a private
// Xvfb display beside the local update service (no update offered), its first page listed on the
// DevTools endpoint (port 8088) and a DevTools connection attached to it. Start it once per test
// class: a start costs about a second.
class ClientSession {
 public:
  ClientSession();
  ~ClientSession();

  // Starts everything; false with error() telling what did not come up. `arguments` go on the
  // client's command line; `environment` entries are added to its environment.
  bool start(const QString& startUrl, const QStringList& arguments = {},
             const QStringList& environment = {}, const QString& version = "1.2.0");
  // The two halves of start(), for tests that meet the client before its page is up (a message box
  // at start-up): launch() starts the display, the update service and the client; waitUntilReady()
  // waits for the page, attaches to it and waits for the main window.
  bool launch(const QString& startUrl, const QStringList& arguments = {},
              const QStringList& environment = {}, const QString& version = "1.2.0");
  bool waitUntilReady();
  void stop();
  // Options for the update service, set before start(); none: it offers no update.
  void setUpdateServiceArguments(const QStringList& arguments) { m_updateServiceArguments = arguments; }
  UpdateService& updateService() { return m_updateService; }
  // Installs the client with this installer (as a user does) instead of copying the built one; the
  // installer's version replaces launch()'s `version` (set before start()).
  void setInstaller(const QString& installer) { m_installer = installer; }
  // Has the client publish its widgets' accessibility tree (set before start()).
  void setAccessibility(bool on) { m_withAccessibility = on; }
  Accessibility& accessibility() { return m_accessibility; }
  QString error() const { return m_error; }

  XvfbDisplay& display() { return m_display; }
  InstalledClient& installed() { return m_installed; }
  ClientProcess& process() { return m_process; }
  DevToolsClient& devtools() { return m_devtools; }
  XInput& x() { return *m_x; }

  // Visible top-level windows of the browser process.
  QList<qulonglong> windows();
  // The main window: the largest visible top-level window of the browser process.
  qulonglong mainWindow();
  // What the client wrote and logged: for failure messages.
  QByteArray diagnostics();

 private:
  XvfbDisplay m_display;
  InstalledClient m_installed;
  ClientProcess m_process;
  UpdateService m_updateService;
  QStringList m_updateServiceArguments;
  QString m_installer;
  bool m_withAccessibility = false;
  Accessibility m_accessibility;
  DevToolsClient m_devtools;
  std::unique_ptr<XInput> m_x;
  QString m_error;
};

}  // namespace testsupport
