// Start-up cost of the client against a minimal Qt WebEngine window built from the same libraries:
// time from process start to the first page's load event, the CPU time all its processes used until
// then (less disturbed than the wall time on a busy machine), and the browser process's peak resident
// memory (VmHWM), with its sub-processes' peaks summed separately. The two programs are started in
// turn, each `runs` times after one unmeasured warm-up, under a private Xvfb display.
//
//   bench_startup [runs] [client executable] [extra switches for the minimal window...]
//
// Extra switches let the baseline copy one of the client's choices (e.g. --no-zygote) to see what
// that choice costs.
//
// The page reports its load event to the local page server, so both programs are timed by the same
// clock and the same event, without any help from the programs themselves.
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <algorithm>

#include "tests/support/client_process.h"
#include "tests/support/installed_client.h"
#include "tests/support/page_server.h"
#include "tests/support/update_service.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb_display.h"

using namespace testsupport;

namespace {

const QByteArray kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Bench</title></head>
<body><h1>Start-up</h1><p>A small local page.</p>
<script>addEventListener('load', () => fetch('/loaded?' + Date.now()));</script></body></html>)";

struct Sample {
  qint64 loadMs = -1;
  qint64 cpuMs = -1;
  qint64 browserPeakKb = -1;
  qint64 childrenPeakKb = -1;
};

struct Program {
  QString name;
  QString executable;
  QStringList arguments;
  QList<Sample> samples;
};

Sample RunOnce(const Program& program, const QString& display, PageServer& server) {
  Sample sample;
  ClientProcess process;
  process.setDisplay(display);
  server.clearRequests();
  const qint64 started = server.clock().elapsed();
  if (!process.start(program.executable, program.arguments)) return sample;
  if (server.waitForRequest("/loaded", 60000)) {
    sample.loadMs = server.requestsFor("/loaded").first().receivedMs - started;
    sample.cpuMs = ProcessCpuMs(process.pid());
    for (qint64 child : process.descendants()) sample.cpuMs += qMax<qint64>(0, ProcessCpuMs(child));
  }
  // Let the page settle so that the peak includes the first paint and the idle work after it.
  Pause(1500);
  sample.browserPeakKb = ProcessStatusKb(process.pid(), "VmHWM");
  sample.childrenPeakKb = 0;
  for (qint64 child : process.descendants()) sample.childrenPeakKb += qMax<qint64>(0, ProcessStatusKb(child, "VmHWM"));
  process.stop(3000);
  return sample;
}

double Median(QList<double> values) {
  if (values.isEmpty()) return 0;
  std::sort(values.begin(), values.end());
  const int n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QList<double> Column(const QList<Sample>& samples, qint64 Sample::*field) {
  QList<double> values;
  for (const Sample& s : samples)
    if (s.*field >= 0) values << double(s.*field);
  return values;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QTextStream out(stdout);
  const int runs = qMax(1, application.arguments().value(1, "10").toInt());
  const QString client = application.arguments().value(2, InstalledClient::BuiltExecutable());

  XvfbDisplay display;
  if (!display.start()) {
    out << "no display: " << display.error() << "\n";
    return 1;
  }
  PageServer server;
  if (!server.start()) {
    out << "no page server: " << server.error() << "\n";
    return 1;
  }
  // The client asks the local update service at start, as installed clients do; it offers no update.
  UpdateService updates;
  if (UpdateService::IsAvailable() && !updates.start()) {
    out << "the update service did not start\n";
    return 1;
  }
  server.setPage("/", kPage);
  server.setPage("/loaded", "", "text/plain");
  const QString page = server.url("/").toString();

  // The client in an application folder of its own, kept across runs like an installed client's.
  InstalledClient installed;
  if (!installed.install(page, "1.2.0", client)) {
    out << "cannot lay out the client from " << client << "\n";
    return 1;
  }
  QList<Program> programs{
      {"client", installed.executable(), {}, {}},
      {"minimal", QCoreApplication::applicationDirPath() + "/bench_minimal_browser",
       QStringList{page, "--no-sandbox"} + application.arguments().mid(3), {}},
  };

  for (Program& p : programs) RunOnce(p, display.display(), server);  // warm-up: caches, profile
  out << "run  program   load_ms  cpu_ms  browser_peak_MiB  children_peak_MiB\n";
  for (int run = 1; run <= runs; ++run) {
    for (Program& p : programs) {
      const Sample s = RunOnce(p, display.display(), server);
      p.samples << s;
      out << QString("%1  %2  %3  %4  %5  %6\n")
                 .arg(run, 3)
                 .arg(p.name, -8)
                 .arg(s.loadMs, 7)
                 .arg(s.cpuMs, 6)
                 .arg(s.browserPeakKb / 1024.0, 16, 'f', 1)
                 .arg(s.childrenPeakKb / 1024.0, 17, 'f', 1);
      out.flush();
    }
  }

  const Program& c = programs[0];
  const Program& m = programs[1];
  const double cLoad = Median(Column(c.samples, &Sample::loadMs));
  const double mLoad = Median(Column(m.samples, &Sample::loadMs));
  const double cCpu = Median(Column(c.samples, &Sample::cpuMs));
  const double mCpu = Median(Column(m.samples, &Sample::cpuMs));
  const double cPeak = Median(Column(c.samples, &Sample::browserPeakKb)) / 1024.0;
  const double mPeak = Median(Column(m.samples, &Sample::browserPeakKb)) / 1024.0;
  const double cKids = Median(Column(c.samples, &Sample::childrenPeakKb)) / 1024.0;
  const double mKids = Median(Column(m.samples, &Sample::childrenPeakKb)) / 1024.0;
  out << "\nmedians over " << runs << " runs each\n";
  out << QString("  start to load event:  client %1 ms, minimal %2 ms, ratio %3 (goal <= 1.10)\n")
             .arg(cLoad).arg(mLoad).arg(mLoad > 0 ? cLoad / mLoad : 0, 0, 'f', 3);
  out << QString("  CPU time until load:  client %1 ms, minimal %2 ms, ratio %3\n")
             .arg(cCpu).arg(mCpu).arg(mCpu > 0 ? cCpu / mCpu : 0, 0, 'f', 3);
  out << QString("  browser peak RSS:     client %1 MiB, minimal %2 MiB, ratio %3 (goal <= 1.10)\n")
             .arg(cPeak, 0, 'f', 1).arg(mPeak, 0, 'f', 1).arg(mPeak > 0 ? cPeak / mPeak : 0, 0, 'f', 3);
  out << QString("  sub-process peaks:    client %1 MiB, minimal %2 MiB, ratio %3\n")
             .arg(cKids, 0, 'f', 1).arg(mKids, 0, 'f', 1).arg(mKids > 0 ? cKids / mKids : 0, 0, 'f', 3);
  return 0;
}
