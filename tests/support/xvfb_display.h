#pragma once
#include <QSize>
#include <QString>

#include "tests/support/client_process.h"

namespace testsupport {

// A private X server for one test program. Xvfb picks a free display number itself (-displayfd) and
// reports it once it accepts connections. When the environment variable QUILLMERE_TEST_DISPLAY names
// a display, that display is used instead and nothing is started.
class XvfbDisplay {
 public:
  XvfbDisplay() = default;
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Starts the server with one screen of `size` and `depth`; false (see error()) when it did not come up.
  bool start(QSize size = QSize(1280, 1024), int depth = 24, int timeoutMs = 15000);
  void stop();

  // The display name, e.g. ":5"; empty before start().
  QString display() const { return m_display; }
  QSize size() const { return m_size; }
  QString error() const { return m_error; }

 private:
  ClientProcess m_server;
  QString m_display;
  QSize m_size;
  QString m_error;
};

}  // namespace testsupport
