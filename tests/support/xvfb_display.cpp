/*
 * Gives a test program an X display: the one named by QUILLMERE_TEST_DISPLAY if it is set,
 * otherwise a new Xvfb. start() waits for the first line of Xvfb's output and accepts it only if
 * it parses as an integer; otherwise it records standard error in error() and stops the server.
 */
#include "tests/support/xvfb_display.h"

#include "tests/support/wait.h"

namespace testsupport {

XvfbDisplay::~XvfbDisplay() { stop(); }

bool XvfbDisplay::start(QSize size, int depth, int timeoutMs) {
  m_size = size;
  // An adopted display starts no server, so size() only echoes the requested size.
  const QString given = qEnvironmentVariable("QUILLMERE_TEST_DISPLAY");
  if (!given.isEmpty()) {
    m_display = given;
    return true;
  }
  // -displayfd 1: the server writes the display number it chose to its standard output when ready.
  if (!m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                               QStringLiteral("%1x%2x%3").arg(size.width()).arg(size.height()).arg(depth),
                               "-nolisten", "tcp", "-noreset"})) {
    m_error = "Xvfb did not start";
    return false;
  }
  const bool ready = WaitUntil(
      [&] { return m_server.standardOutput().contains('\n') || !m_server.isRunning(); }, timeoutMs);
  const QByteArray number = m_server.standardOutput().trimmed();
  bool ok = false;
  number.toInt(&ok);
  if (!ready || !ok) {
    m_error = "Xvfb gave no display: " + QString::fromUtf8(m_server.standardError());
    stop();
    return false;
  }
  // The digits are used as printed: output "5\n" trims to "5" and gives ":5".
  m_display = ":" + QString::fromLatin1(number);
  return true;
}

void XvfbDisplay::stop() { m_server.stop(5000); }

}  // namespace testsupport
