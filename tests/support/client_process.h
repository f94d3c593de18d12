#pragma once
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace testsupport {

// Starts a program in a process group of its own (so that every process it spawns can be stopped
// with it), collects what it writes, and waits for its DevTools endpoint to list a page.
class ClientProcess {
 public:
  ClientProcess();
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  // The environment the program gets: this process's own, without QT_QPA_PLATFORM, with DISPLAY set
  // to `display` and XDG_RUNTIME_DIR set to a private folder; change it before start().
  void setDisplay(const QString& display);
  QProcessEnvironment& environment() { return m_env; }

  bool start(const QString& program, const QStringList& arguments, const QString& workingDir = {});
  // Polls http://127.0.0.1:<port>/json until a target of type "page" is listed whose url starts
  // with `urlPrefix` (any page when empty). Returns false when the time ran out or the program ended.
  bool waitForPage(int timeoutMs = 30000, const QString& urlPrefix = {}, quint16 port = 8088);
  // Asks the program to end (SIGTERM), waits up to `graceMs`, then kills its whole process group.
  void stop(int graceMs = 3000);

  qint64 pid() const;
  bool isRunning() const;
  int exitCode() const;
  QProcess::ExitStatus exitStatus() const;
  // Milliseconds since start().
  qint64 elapsed() const { return m_clock.elapsed(); }
  // Everything the program wrote so far on each channel.
  QByteArray standardOutput();
  QByteArray standardError();
  // Pids of the program's descendants (from /proc), at the time of the call.
  QList<qint64> descendants() const;

 private:
  void collect();

  class GroupProcess;
  GroupProcess& m_process;
  QProcessEnvironment m_env;
  QString m_runtimeDir;
  QByteArray m_out, m_err;
  QElapsedTimer m_clock;
  qint64 m_pid = 0;
};

// Command line of a process as its arguments (/proc/<pid>/cmdline); empty when it is gone.
QStringList ProcessArguments(qint64 pid);
// Runs the event loop until none of `pids` lives any more (each one's command line is gone); false
// when some still live after `timeoutMs`.
bool WaitUntilEnded(const QList<qint64>& pids, int timeoutMs);
// One field of /proc/<pid>/status in kB (e.g. "VmHWM", "VmRSS"); -1 when unknown.
qint64 ProcessStatusKb(qint64 pid, const char* field);
// CPU time (user + system) a process has used so far, in milliseconds; -1 when it is gone.
qint64 ProcessCpuMs(qint64 pid);
// The /proc/<pid>/exe link target.
QString ProcessExecutable(qint64 pid);

}  // namespace testsupport
