/*
 * Brings up a client under test with everything it needs, and tears it down. launch() starts a
 * private X display, optionally the accessibility bus, and the update service when one is
 * available. It then installs the client and starts it with the combined environment; each failure
 * stops the chain with a message in m_error. waitUntilReady() then requires a DevTools page, an
 * attached page whose document has loaded, and a visible X window. stop() ends these pieces in the
 * reverse order, client first.
 */
#include "tests/support/client_session.h"

#include "tests/support/wait.h"

namespace testsupport {

ClientSession::ClientSession() = default;

ClientSession::~ClientSession() { stop(); }

bool ClientSession::start(const QString& startUrl, const QStringList& arguments,
                          const QStringList& environment, const QString& version) {
  // The ready checks run only if the launch succeeded.
  return launch(startUrl, arguments, environment, version) && waitUntilReady();
}

bool ClientSession::launch(const QString& startUrl, const QStringList& arguments,
                           const QStringList& environment, const QString& version) {
  if (!m_display.start()) {
    m_error = m_display.error();
    return false;
  }
  m_x = std::make_unique<XInput>(m_display.display());
  if (m_withAccessibility) {
    // The bus must be running before the client starts, since the client takes the bus address
    // from its environment and the display.
    if (!m_accessibility.start(m_display.display())) {
      m_error = m_accessibility.error();
      return false;
    }
    for (const QString& entry : m_accessibility.environment())
      m_process.environment().insert(entry.section('=', 0, 0), entry.section('=', 1));
  }
  if (UpdateService::IsAvailable() && !m_updateService.start(m_updateServiceArguments)) {
    m_error = "the update service did not start: " + QString::fromUtf8(m_updateService.output());
    return false;
  }
  if (!m_installer.isEmpty()) {
    QString errors;
    if (!m_installed.installWith(m_installer, startUrl, &errors)) {
      m_error = "the installer " + m_installer + " failed:\n" + errors;
      return false;
    }
    // An installer chooses its own data folder, and the client is pointed at it.
    m_process.environment().insert("XDG_DATA_HOME", m_installed.dataHome());
  } else if (!m_installed.install(startUrl, version)) {
    m_error = "cannot lay out the client from " + InstalledClient::BuiltExecutable();
    return false;
  }
  m_process.setDisplay(m_display.display());
  for (const QString& entry : environment)
    m_process.environment().insert(entry.section('=', 0, 0), entry.section('=', 1));
  if (!m_process.start(m_installed.executable(), arguments, m_installed.dir())) {
    m_error = "the client did not start";
    return false;
  }
  return true;
}

bool ClientSession::waitUntilReady() {
  // Waits up to 60 s, and shows the client's output when no page appears.
  if (!m_process.waitForPage(60000)) {
    m_error = "the client listed no page:\n" + QString::fromUtf8(diagnostics());
    return false;
  }
  if (!m_devtools.attachToPage()) {
    m_error = "cannot attach to the client's page: " + m_devtools.error();
    return false;
  }
  if (!m_devtools.waitForTrue("document.readyState === 'complete'", 30000)) {
    m_error = "the start page did not finish loading";
    return false;
  }
  // The page can be ready before the window is mapped; this waits up to 10 s for one.
  if (!WaitUntil([&] { return mainWindow() != 0; }, 10000)) {
    m_error = "the client shows no window";
    return false;
  }
  return true;
}

void ClientSession::stop() {
  // The page connection is closed before the client goes, and the client before the bus and
  // display it uses.
  m_devtools.detach();
  m_process.stop();
  m_updateService.stop();
  m_accessibility.stop();
  m_display.stop();
}

QList<qulonglong> ClientSession::windows() {
  // Empty until the display and the client have both started.
  return m_x && m_process.pid() > 0 ? m_x->windowsOfPid(m_process.pid()) : QList<qulonglong>();
}

qulonglong ClientSession::mainWindow() {
  qulonglong best = 0;
  qint64 bestArea = 0;
  for (qulonglong window : windows()) {
    const QRect g = m_x->geometry(window);
    // The largest window wins, and on equal areas the first one stays. Areas are computed in 64
    // bits, and windows with no area are never chosen, so the result is 0 when none shows.
    if (qint64(g.width()) * g.height() > bestArea) {
      bestArea = qint64(g.width()) * g.height();
      best = window;
    }
  }
  return best;
}

QByteArray ClientSession::diagnostics() {
  // Only the last 4000 bytes of each part are kept, so a long log does not flood the message.
  return "--- client stdout\n" + m_process.standardOutput().right(4000) + "\n--- client stderr\n" +
         m_process.standardError().right(4000) + "\n--- shell log\n" +
         m_installed.shellLog().right(4000).toUtf8();
}

}  // namespace testsupport
