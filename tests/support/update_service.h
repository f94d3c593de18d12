#pragma once
#include <QStringList>

#include "tests/support/client_process.h"

namespace testsupport {

// The local update service of tools/ (update_service.py), on the port the client is built to ask.
// A client started without it meets a refused connection and reports it in a message box; tests
// that are not about updates run it in its default mode, which offers no update.
class UpdateService {
 public:
  static QString Script();
  static bool IsAvailable();

  // Starts the service with `arguments` and waits for it to listen; false when it did not.
  bool start(const QStringList& arguments = {}, int timeoutMs = 15000);
  void stop() { m_process.stop(1000); }
  quint16 port() const { return m_port; }
  QByteArray output() { return m_process.standardOutput() + m_process.standardError(); }

 private:
  ClientProcess m_process;
  quint16 m_port = 0;
};

}  // namespace testsupport
