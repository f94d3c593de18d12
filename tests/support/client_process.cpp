/*
 * Starts and stops a program under test and inspects processes through /proc. ClientProcess runs
 * its child through GroupProcess, so the child leads its own process group and dies with this test
 * process. Its environment points XDG_RUNTIME_DIR at a private owner-only folder that is removed
 * again in the destructor. Output from both channels is gathered into buffers by collect(), which
 * runs on every ready-read signal and before each read. stop() sends SIGTERM to the program, then
 * SIGKILL to its whole group. The free functions read /proc/<pid> files and return empty or -1
 * once the process is gone.
 */
#include "tests/support/client_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QMultiHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/devtools_client.h"
#include "tests/support/wait.h"

namespace testsupport {

// A QProcess whose child leads a new process group and is killed when the test program dies, so that
// a crashed or killed test leaves no program behind.
class ClientProcess::GroupProcess : public QProcess {
 protected:
  // Runs in the child between fork and exec. setpgid(0, 0) makes the child's pid its group id,
  // which is what stop() kills through a negative pid.
  void setupChildProcess() override {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
};

ClientProcess::ClientProcess()
    : m_process(*new GroupProcess), m_env(QProcessEnvironment::systemEnvironment()) {
  m_env.remove("QT_QPA_PLATFORM");
  static int counter = 0;
  m_runtimeDir = QDir::temp().filePath(
      QStringLiteral("quillmere-run-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter));
  QDir().mkpath(m_runtimeDir);
  // Owner-only access, which programs expect of XDG_RUNTIME_DIR.
  QFile::setPermissions(m_runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
  m_env.insert("XDG_RUNTIME_DIR", m_runtimeDir);
  // Draining both pipes as data arrives keeps a chatty program from blocking on a full pipe.
  QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { collect(); });
  QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { collect(); });
}

ClientProcess::~ClientProcess() {
  stop(1000);
  delete &m_process;
  QDir(m_runtimeDir).removeRecursively();
}

void ClientProcess::setDisplay(const QString& display) { m_env.insert("DISPLAY", display); }

bool ClientProcess::start(const QString& program, const QStringList& arguments,
                          const QString& workingDir) {
  m_out.clear();
  m_err.clear();
  m_process.setProcessEnvironment(m_env);
  m_process.setProgram(program);
  m_process.setArguments(arguments);
  // With no folder given, the program runs in the folder of its own executable.
  m_process.setWorkingDirectory(workingDir.isEmpty() ? QFileInfo(program).absolutePath() : workingDir);
  m_process.setProcessChannelMode(QProcess::SeparateChannels);
  // The clock starts before the launch, so elapsed() includes start-up time.
  m_clock.start();
  m_process.start();
  if (!m_process.waitForStarted(10000)) return false;
  m_pid = m_process.processId();
  return true;
}

bool ClientProcess::waitForPage(int timeoutMs, const QString& urlPrefix, quint16 port) {
  bool found = false;
  WaitUntil(
      [&] {
        // Ending the wait on exit leaves found false, so a program that died reports false at
        // once.
        if (!isRunning()) return true;
        // Each poll gives the DevTools endpoint 1 s to answer, and polls repeat every 100 ms.
        for (const QJsonValue& target : DevToolsClient::listTargets(port, 1000)) {
          const QJsonObject t = target.toObject();
          if (t.value("type").toString() == "page" &&
              t.value("url").toString().startsWith(urlPrefix)) {
            found = true;
          }
        }
        return found;
      },
      timeoutMs, 100);
  return found;
}

void ClientProcess::stop(int graceMs) {
  // Does nothing for a program never started or already stopped; m_pid is reset to 0 at the end.
  if (m_pid <= 0) return;
  if (m_process.state() != QProcess::NotRunning) {
    ::kill(pid_t(m_pid), SIGTERM);
    WaitUntil([&] { return m_process.state() == QProcess::NotRunning; }, graceMs);
  }
  // Whatever is left of the group (sub-processes, or the program itself) goes now.
  ::kill(-pid_t(m_pid), SIGKILL);
  if (m_process.state() != QProcess::NotRunning) m_process.waitForFinished(3000);
  // Picks up output still in the pipes, so standardOutput() keeps the program's last words.
  collect();
  m_pid = 0;
}

qint64 ClientProcess::pid() const { return m_pid; }

int ClientProcess::exitCode() const { return m_process.exitCode(); }

QProcess::ExitStatus ClientProcess::exitStatus() const { return m_process.exitStatus(); }

bool ClientProcess::isRunning() const { return m_process.state() == QProcess::Running; }

void ClientProcess::collect() {
  m_out += m_process.readAllStandardOutput();
  m_err += m_process.readAllStandardError();
}

QByteArray ClientProcess::standardOutput() {
  collect();
  return m_out;
}

QByteArray ClientProcess::standardError() {
  collect();
  return m_err;
}

static qint64 ParentPid(const QString& pid) {
  QFile stat("/proc/" + pid + "/stat");
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // The command name in parentheses may hold blanks; the fields after the last ')' are fixed.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

QList<qint64> ClientProcess::descendants() const {
  QList<qint64> found;
  if (m_pid <= 0) return found;
  QMultiHash<qint64, qint64> children;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool isPid = false;
    const qint64 pid = entry.toLongLong(&isPid);
    // Processes whose stat cannot be read are filed under parent -1 and are never reached from
    // m_pid.
    if (isPid) children.insert(ParentPid(entry), pid);
  }
  // Breadth-first from the program: each pid's children are added and then searched in turn, so
  // grandchildren are found too.
  QList<qint64> queue{m_pid};
  while (!queue.isEmpty()) {
    for (qint64 child : children.values(queue.takeFirst())) {
      found << child;
      queue << child;
    }
  }
  return found;
}

QStringList ProcessArguments(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  QStringList args;
  if (!file.open(QIODevice::ReadOnly)) return args;
  QByteArray data = file.readAll();
  // The final NUL is dropped so no empty last argument appears: "a\0b\0" gives ["a", "b"].
  if (data.endsWith('\0')) data.chop(1);
  for (const QByteArray& arg : data.split('\0')) args << QString::fromUtf8(arg);
  // Empty data, as for an exited or zombie process, gives no arguments.
  return data.isEmpty() ? QStringList() : args;
}

bool WaitUntilEnded(const QList<qint64>& pids, int timeoutMs) {
  return WaitUntil([&] {
    for (qint64 pid : pids)
      if (!ProcessArguments(pid).isEmpty()) return false;
    return true;
  }, timeoutMs);
}

qint64 ProcessStatusKb(qint64 pid, const char* field) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(field) + ':';
  for (const QByteArray& line : file.readAll().split('\n')) {
    // E.g. "VmRSS:\t  1234 kB" gives "1234 kB" after trimming, and the first word 1234.
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

qint64 ProcessCpuMs(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // Fields after the command name: state is field 3; utime and stime are fields 14 and 15.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  // The existing field numbers are counted from 1 including pid and name, so utime and stime are
  // entries 11 and 12 here.
  const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
  // Ticks become milliseconds: 250 ticks at 100 ticks per second give 2500 ms.
  return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

QString ProcessExecutable(qint64 pid) {
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

}  // namespace testsupport
