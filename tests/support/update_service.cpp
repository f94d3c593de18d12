/*
 * Starts the update service script under python3 -u, so its output is not held back in a pipe
 * buffer, and reads its port from the first output line that is exactly "port N". start() succeeds
 * only when such a line arrived before the timeout and gave a nonzero port.
 */
#include "tests/support/update_service.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "tests/support/wait.h"

namespace testsupport {

QString UpdateService::Script() {
  return QStringLiteral(QUILLMERE_SOURCE_DIR) + "/tools/update_service.py";
}

bool UpdateService::IsAvailable() { return QFileInfo::exists(Script()); }

bool UpdateService::start(const QStringList& arguments, int timeoutMs) {
  if (!m_process.start("python3", QStringList{"-u", Script()} + arguments)) return false;
  const QRegularExpression portLine("^port (\\d+)$", QRegularExpression::MultilineOption);
  return WaitUntil(
      [&] {
        const QRegularExpressionMatch m = portLine.match(QString::fromUtf8(m_process.standardOutput()));
        if (m.hasMatch()) m_port = quint16(m.captured(1).toUInt());
        // A service that exits ends the wait at once; m_port then stays 0 and start() returns
        // false.
        return m.hasMatch() || !m_process.isRunning();
      },
      timeoutMs) &&
         m_port != 0;
}

}  // namespace testsupport
