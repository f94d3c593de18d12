// Downloads a large installer from the local update service with the update client and with curl,
// alternately, and prints the throughput of both, their ratio, the client's peak memory and how late
// a 10 ms timer on the client's GUI thread ran at worst while the download went on.
//
//   bench_update_download [--sizes MiB,MiB,...] [--rounds N]
//
// Every client run is a fresh process: a copy of this program in a temporary application folder,
// started with --client, which runs CMyHttps against the service until the prompt offers the
// downloaded installer, then reports its timing and memory. The temporary folder is on disk and is
// removed at the end.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "ui/updatefrm.h"
#include "update/cmyhttps.h"
#include "update/update_files.h"

namespace {

const QString kToolsDir = QStringLiteral(QUILLMERE_TOOLS_DIR);
constexpr qint64 kMiB = 1 << 20;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 StatusKib(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(QByteArray(field) + ":"))
      return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

// Whether the file holds `size` bytes of the service's pattern (byte i is i % 251), checked at
// its start and its end.
bool LooksLikeBlob(const QString& path, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != size)
    return false;
  for (qint64 offset : {qint64(0), std::max<qint64>(0, size - kMiB)}) {
    file.seek(offset);
    const QByteArray block = file.read(kMiB);
    for (int i = 0; i < block.size(); ++i) {
      if (uchar(block[i]) != (offset + i) % 251)
        return false;
    }
  }
  return true;
}

// Client mode: one update check and download, then a line of figures on stdout.
int RunClient(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QString origin = argv[2];
  const qint64 size = QByteArray(argv[3]).toLongLong();
  const QString installer = InstallerPath();

  CMyHttps::SetServiceOriginForTesting(origin);
  CMyHttps client("1.2.0");
  const qint64 baselineKib = StatusKib("VmRSS");
  QElapsedTimer clock;
  clock.start();
  client.CheckVersion();

  // Watches, without polling, for the prompt to appear (the download starts with it) and for its
  // button to come back enabled as "立即更新" (the installer is in place).
  struct Watch : QObject {
    QElapsedTimer* clock;
    qint64 promptNs = -1, promptKib = -1, elapsedNs = -1;
    bool eventFilter(QObject* object, QEvent* event) override {
      if (event->type() == QEvent::Show && promptNs < 0 && qobject_cast<UpdateFrm*>(object)) {
        promptNs = clock->nsecsElapsed();
        promptKib = StatusKib("VmRSS");
      } else if (event->type() == QEvent::EnabledChange) {
        auto* button = qobject_cast<QPushButton*>(object);
        if (button && button->isEnabled()) {  // its text follows right after
          QTimer::singleShot(0, this, [this, button] {
            if (button->text() != QStringLiteral("立即更新"))
              return;
            elapsedNs = clock->nsecsElapsed();
            QCoreApplication::exit(0);
          });
        }
      }
      return false;
    }
  } watch;
  watch.clock = &clock;
  application.installEventFilter(&watch);

  // A timer on the GUI thread: how late it fires says how responsive the window stays.
  constexpr qint64 kTickMs = 10;
  QElapsedTimer sinceTick;
  qint64 worstLateNs = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (sinceTick.isValid() && watch.promptNs >= 0)
      worstLateNs = std::max(worstLateNs, sinceTick.nsecsElapsed() - kTickMs * 1000000);
    sinceTick.start();
  });
  tick.start(kTickMs);
  QTimer::singleShot(600000, [] { QCoreApplication::exit(1); });
  if (QApplication::exec() != 0 || !LooksLikeBlob(installer, size)) {
    std::printf("client failed\n");
    return 1;
  }
  std::printf("client seconds=%.6f download_seconds=%.6f baseline_kib=%lld download_start_kib=%lld "
              "peak_kib=%lld gui_late_ms=%.3f\n",
              watch.elapsedNs / 1e9, (watch.elapsedNs - watch.promptNs) / 1e9, baselineKib,
              watch.promptKib, StatusKib("VmHWM"), worstLateNs / 1e6);
  return 0;
}

struct Run {
  double seconds = -1;          // curl: whole transfer; client: from the version request to the
                                // installer in place
  double downloadSeconds = -1;  // client: from the prompt (the download's start) to the end
  qint64 growthKib = -1;        // client: peak RSS above the RSS before the version request
  qint64 downloadGrowthKib = -1;  // client: peak RSS above the RSS as the download starts
  double guiLateMs = -1;          // client: worst lateness of a 10 ms GUI-thread timer
};

class Bench {
 public:
  ~Bench();
  bool Start();
  Run RunClient(qint64 size);
  Run RunCurl(qint64 size);

 private:
  QString BlobUrl(qint64 size) const { return m_origin + "/blob?size=" + QString::number(size); }

  QTemporaryDir m_dir{QDir::tempPath() + "/quillmere-bench-XXXXXX"};
  QProcess m_service;
  QString m_origin;
  QString m_client;
  QMap<qint64, QJsonObject> m_signatures;
};

bool Bench::Start() {
  if (!m_dir.isValid())
    return false;
  const qint64 free = QStorageInfo(m_dir.path()).bytesAvailable();
  std::printf("temporary folder %s (%lld MiB free)\n", qPrintable(m_dir.path()), free / kMiB);

  // The client's application folder: a hard link (or copy) of this program.
  QDir().mkpath(m_dir.filePath("app"));
  m_client = m_dir.filePath("app/bench_update_download");
  if (::link(qPrintable(QCoreApplication::applicationFilePath()), qPrintable(m_client)) != 0 &&
      !QFile::copy(QCoreApplication::applicationFilePath(), m_client))
    return false;

  m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_service.start("python3", {kToolsDir + "/update_service.py", "--port", "0", "--control"});
  if (!m_service.waitForReadyRead(10000))
    return false;
  const QByteArray line = m_service.readLine();
  if (!line.startsWith("port "))
    return false;
  m_origin = "https://127.0.0.1:" + QString::fromLatin1(line.mid(5).trimmed());
  return true;
}

Bench::~Bench() {
  m_service.closeWriteChannel();  // the service stops when its control input ends
  if (!m_service.waitForFinished(5000))
    m_service.kill();
  m_service.waitForFinished(5000);
}

// The "sha256" and "signature" of the service's blob of `size` bytes, signed with the test key the
// client is built with, so the client checks a download as it would a real installer.
QJsonObject SignBlob(qint64 size, const QString& workDir) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (qint64 offset = 0; offset < size; offset += kMiB) {
    const qint64 start = offset % 251;  // the pattern continues where the last block ended
    const qint64 n = std::min(kMiB, size - offset);
    QByteArray piece(int(n), Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
      piece[int(i)] = char((start + i) % 251);
    hash.addData(piece);
  }
  const QByteArray digest = hash.result();
  QFile digestFile(workDir + "/digest");
  if (!digestFile.open(QIODevice::WriteOnly) || digestFile.write(digest) != digest.size())
    return {};
  digestFile.close();
  QProcess sign;
  sign.start("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", kToolsDir + "/testca/signing.key",
                         "-in", digestFile.fileName()});
  sign.waitForFinished(-1);
  return {{"sha256", QString::fromLatin1(digest.toHex())},
          {"signature", QString::fromLatin1(sign.readAllStandardOutput().toBase64())}};
}

Run Bench::RunClient(qint64 size) {
  if (!m_signatures.contains(size))
    m_signatures.insert(size, SignBlob(size, m_dir.path()));
  QJsonObject data{{"platform", "WIN"}, {"version", "1.3.0"}, {"url", BlobUrl(size)},
                   {"level", 1}, {"description", "bench"}};
  for (const QString& key : m_signatures[size].keys())
    data.insert(key, m_signatures[size].value(key));
  const QJsonObject command{{"status", 200}, {"body", QString::fromUtf8(QJsonDocument(
                                                  QJsonObject{{"data", data}}).toJson())}};
  m_service.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
  while (m_service.waitForReadyRead(10000) && !m_service.readAll().contains("ok")) {
  }

  QProcess client;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  client.setProcessEnvironment(environment);
  client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  client.start(m_client, {"--client", m_origin, QString::number(size)});
  client.waitForFinished(-1);
  const QList<QByteArray> fields = client.readAllStandardOutput().trimmed().split(' ');
  QFile::remove(m_dir.filePath("app/ZULsetup.exe"));
  Run run;
  if (fields.value(0) != "client")
    return run;
  QMap<QByteArray, QByteArray> values;
  for (const QByteArray& field : fields) {
    const int equals = field.indexOf('=');
    values.insert(field.left(equals), field.mid(equals + 1));
  }
  run.seconds = values.value("seconds").toDouble();
  run.downloadSeconds = values.value("download_seconds").toDouble();
  const qint64 peak = values.value("peak_kib").toLongLong();
  run.growthKib = peak - values.value("baseline_kib").toLongLong();
  run.downloadGrowthKib = peak - values.value("download_start_kib").toLongLong();
  run.guiLateMs = values.value("gui_late_ms").toDouble();
  return run;
}

Run Bench::RunCurl(qint64 size) {
  const QString output = m_dir.filePath("curl.out");
  QProcess curl;
  curl.start("curl", {"--silent", "--show-error", "--cacert", kToolsDir + "/testca/ca.pem",
                      "--output", output, "--write-out", "%{time_total}", BlobUrl(size)});
  curl.waitForFinished(-1);
  Run run;
  if (curl.exitCode() == 0 && LooksLikeBlob(output, size))
    run.seconds = curl.readAllStandardOutput().trimmed().toDouble();
  QFile::remove(output);
  return run;
}

double Median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values[values.size() / 2];
}

int RunBench(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QList<qint64> sizesMiB{10, 1024};
  int rounds = 3;
  const QStringList arguments = QCoreApplication::arguments();
  for (int i = 1; i + 1 < arguments.size(); i += 2) {
    if (arguments[i] == "--sizes") {
      sizesMiB.clear();
      for (const QString& size : arguments[i + 1].split(','))
        sizesMiB << size.toLongLong();
    } else if (arguments[i] == "--rounds") {
      rounds = std::max(1, arguments[i + 1].toInt());
    }
  }

  Bench bench;
  if (!bench.Start()) {
    std::printf("cannot set up the bench\n");
    return 1;
  }
  bool ok = true;
  for (qint64 sizeMiB : sizesMiB) {
    const qint64 size = sizeMiB * kMiB;
    QList<double> clientRates, clientDownloadRates, curlRates;
    qint64 worstGrowthKib = 0, worstDownloadGrowthKib = 0;
    double worstLateMs = 0;
    for (int round = 0; round < rounds; ++round) {
      const Run client = bench.RunClient(size);
      const Run curl = bench.RunCurl(size);
      if (client.seconds <= 0 || curl.seconds <= 0) {
        std::printf("%lld MiB round %d failed (client %.3f s, curl %.3f s)\n", sizeMiB, round + 1,
                    client.seconds, curl.seconds);
        ok = false;
        continue;
      }
      clientRates << sizeMiB / client.seconds;
      clientDownloadRates << sizeMiB / client.downloadSeconds;
      curlRates << sizeMiB / curl.seconds;
      worstGrowthKib = std::max(worstGrowthKib, client.growthKib);
      worstDownloadGrowthKib = std::max(worstDownloadGrowthKib, client.downloadGrowthKib);
      worstLateMs = std::max(worstLateMs, client.guiLateMs);
      std::printf("%5lld MiB round %d: client %7.1f MiB/s (download alone %7.1f), curl %7.1f MiB/s, "
                  "ratio %.2f; client RSS growth %5.1f MiB (during the download %5.1f); GUI timer "
                  "late by %.1f ms at worst\n",
                  sizeMiB, round + 1, clientRates.last(), clientDownloadRates.last(),
                  curlRates.last(), clientDownloadRates.last() / curlRates.last(),
                  client.growthKib / 1024.0, client.downloadGrowthKib / 1024.0, client.guiLateMs);
      std::fflush(stdout);
    }
    if (clientRates.isEmpty())
      continue;
    const double client = Median(clientRates), download = Median(clientDownloadRates),
                 curl = Median(curlRates);
    std::printf("%5lld MiB median: curl %.1f MiB/s; client %.1f MiB/s, ratio %.2f; download alone "
                "%.1f MiB/s, ratio %.2f (goal >= 0.90)\n",
                sizeMiB, curl, client, client / curl, download, download / curl);
    std::printf("%5lld MiB client peak RSS growth: %.1f MiB from before the version request, %.1f MiB "
                "during the download (goal < 32)\n",
                sizeMiB, worstGrowthKib / 1024.0, worstDownloadGrowthKib / 1024.0);
    std::printf("%5lld MiB GUI-thread timer late by %.1f ms at worst (goal < 50)\n", sizeMiB,
                worstLateMs);
    std::fflush(stdout);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && QByteArray(argv[1]) == "--client")
    return RunClient(argc, argv);
  return RunBench(argc, argv);
}
