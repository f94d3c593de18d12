#include "tests/support/xvfb_display.h"

#include "tests/support/wait.h"

namespace testsupport {

XvfbDisplay::~XvfbDisplay() { stop(); }

bool XvfbDisplay::start(QSize size, int depth, int timeoutMs) {
  m_size = size;
  const QString given = qEnvironmentVariable("QUILLMERE_TEST_DISPLAY");
  if (!given.isEmpty()) {
    m_display = given;
    return true;
  }
  // -displayfd 1: the server writes the display number it chose to its standard output when ready.
  m_server.setProgram("Xvfb");
  m_server.setArguments({"-displayfd", "1", "-screen", "0",
                         QStringLiteral("%1x%2x%3").arg(size.width()).arg(size.height()).arg(depth),
                         "-nolisten", "tcp", "-noreset"});
  m_server.setProcessChannelMode(QProcess::SeparateChannels);
  m_server.start();
  if (!m_server.waitForStarted(5000)) {
    m_error = "Xvfb did not start: " + m_server.errorString();
    return false;
  }
  QByteArray out;
  const bool ready = WaitUntil(
      [&] {
        out += m_server.readAllStandardOutput();
        return out.contains('\n') || m_server.state() == QProcess::NotRunning;
      },
      timeoutMs);
  const QByteArray number = out.trimmed();
  bool ok = false;
  number.toInt(&ok);
  if (!ready || !ok) {
    m_error = "Xvfb gave no display: " + QString::fromUtf8(m_server.readAllStandardError());
    stop();
    return false;
  }
  m_display = ":" + QString::fromLatin1(number);
  return true;
}

void XvfbDisplay::stop() {
  if (m_server.state() != QProcess::NotRunning) {
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
      m_server.kill();
      m_server.waitForFinished(2000);
    }
  }
}

}  // namespace testsupport
