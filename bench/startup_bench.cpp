// Start-up cost of the client against the least a Qt WebEngine window can do (bench_minimal_browser:
// shared OpenGL contexts, --no-sandbox and the client's remote-debugging port), run once as it is and
// once with --no-zygote, which the client needs so that renderers run its own entry point:
//   - time from process start to the first page's load event;
//   - the CPU time all the program's processes used until then (less disturbed than the wall time on
//     a busy machine);
//   - the browser process's peak resident memory (VmHWM), its sub-processes' peaks summed apart.
//
//   bench_startup [batches] [runs per batch] [client executable]
//
// The machine's load moves the figures by more than the differences sought, so the programs take
// turns run by run (the first of each round rotates), every batch gives the ratio of the client's
// median to each baseline's median, and the summary is the median of those ratios over the batches,
// with the worst batch beside it. The page reports its load event to the local page server, so every
// program is timed by the same clock and the same event, without any help from the programs.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QVector>
#include <algorithm>
#include <iterator>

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

using Field = qint64 Sample::*;

struct Metric {
  const char* name;
  Field field;
  double goal;  // for the ratio to the bare window; 0: none
};

const Metric kMetrics[] = {
    {"start to load event", &Sample::loadMs, 1.10},
    {"CPU time until load", &Sample::cpuMs, 0},
    {"browser peak RSS", &Sample::browserPeakKb, 1.05},
    {"sub-process peaks", &Sample::childrenPeakKb, 0},
};

struct Program {
  QString name;
  QString executable;
  QStringList arguments;
  QList<Sample> samples;  // of the current batch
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

double MedianOf(const QList<Sample>& samples, Field field) {
  QList<double> values;
  for (const Sample& s : samples)
    if (s.*field >= 0) values << double(s.*field);
  return Median(values);
}

QString LoadAverage() {
  QFile file("/proc/loadavg");
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2) : "?";
}

QString Figure(Field field, double value) {
  const bool memory = field == &Sample::browserPeakKb || field == &Sample::childrenPeakKb;
  return memory ? QString("%1 MiB").arg(value / 1024.0, 0, 'f', 1) : QString("%1 ms").arg(value);
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QTextStream out(stdout);
  const int batches = qMax(1, application.arguments().value(1, "6").toInt());
  const int runs = qMax(1, application.arguments().value(2, "9").toInt());
  const QString client = application.arguments().value(3, InstalledClient::BuiltExecutable());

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
  const QString window = QCoreApplication::applicationDirPath() + "/bench_minimal_browser";
  const QStringList windowArguments{page, "--no-sandbox", "--remote-debugging-port=8088"};
  QList<Program> programs{
      {"client", installed.executable(), {}, {}},
      {"window", window, windowArguments, {}},
      {"window --no-zygote", window, windowArguments + QStringList{"--no-zygote"}, {}},
  };
  const int baselines = programs.size() - 1;

  out << "load average at start: " << LoadAverage() << "\n";
  for (Program& p : programs) RunOnce(p, display.display(), server);  // warm-up: caches, profile

  // ratios[baseline][metric]: one entry per batch.
  QVector<QVector<QList<double>>> ratios(baselines, QVector<QList<double>>(std::size(kMetrics)));
  for (int batch = 1; batch <= batches; ++batch) {
    for (Program& p : programs) p.samples.clear();
    for (int run = 0; run < runs; ++run)
      for (int turn = 0; turn < programs.size(); ++turn) {
        Program& p = programs[(run + turn) % programs.size()];
        p.samples << RunOnce(p, display.display(), server);
      }
    out << QString("\nbatch %1 of %2 (%3 runs each, load %4)\n").arg(batch).arg(batches).arg(runs).arg(LoadAverage());
    for (const Metric& metric : kMetrics) {
      const double mine = MedianOf(programs[0].samples, metric.field);
      QString line = QString("  %1: client %2").arg(metric.name, -20).arg(Figure(metric.field, mine));
      for (int b = 0; b < baselines; ++b) {
        const double theirs = MedianOf(programs[b + 1].samples, metric.field);
        const double ratio = theirs > 0 ? mine / theirs : 0;
        ratios[b][&metric - kMetrics] << ratio;
        line += QString(", %1 %2 (x%3)").arg(programs[b + 1].name, Figure(metric.field, theirs)).arg(ratio, 0, 'f', 3);
      }
      out << line << "\n";
    }
    out.flush();
  }

  out << "\nclient / baseline: median of the " << batches << " batch ratios [worst batch]; load at end "
      << LoadAverage() << "\n";
  for (const Metric& metric : kMetrics) {
    QString line = QString("  %1:").arg(metric.name, -20);
    for (int b = 0; b < baselines; ++b) {
      const QList<double>& r = ratios[b][&metric - kMetrics];
      line += QString("  vs %1 %2 [%3]").arg(programs[b + 1].name).arg(Median(r), 0, 'f', 3)
                  .arg(*std::max_element(r.begin(), r.end()), 0, 'f', 3);
    }
    if (metric.goal > 0) line += QString("  (goal <= %1 in every batch)").arg(metric.goal, 0, 'f', 2);
    out << line << "\n";
  }
  return 0;
}
