/*
 * Checks the machine profile ClientProfile builds on this machine. jsonLayout pins
 * BuildProfileJson's exact text and its agreement with the m_adapters, m_cpu, m_memory and
 * m_screen fields. valuesMatchTheProbes calls BuildProfileJson, then compares those fields with
 * the platform probes and, on x86, /proc/cpuinfo. adaptersOfThisMachine compares the adapter list
 * with the PCI display devices under /sys.
 */
#include <QtTest>

#include "platform/cpu_brand.h"
#include "platform/graphics_adapters.h"
#include "platform/screen_metrics.h"
#include "system/client_profile.h"

// The machine profile as this machine gives it.
class TestClientProfileProbe : public QObject {
  Q_OBJECT

 private slots:
  void jsonLayout();
  void valuesMatchTheProbes();
  void adaptersOfThisMachine();
};

// Sorted keys, one member per line indented by four blanks, a line feed after the closing brace.
void TestClientProfileProbe::jsonLayout() {
  // The profile is a shared instance, so every slot sees the same object.
  ClientProfile* profile = ClientProfile::instance();
  const QString json = profile->BuildProfileJson();
  const QStringList lines = json.split('\n');
  // Seven pieces: the opening brace, four members, the closing brace, and an empty piece after the
  // final line feed.
  QCOMPARE(lines.size(), 7);
  QCOMPARE(lines.at(0), QStringLiteral("{"));
  const QStringList keys{"Adapter", "CPU", "Memory", "Screen"};
  for (int i = 0; i < keys.size(); ++i) {
    const QString prefix = QStringLiteral("    \"%1\": \"").arg(keys.at(i));
    QVERIFY2(lines.at(i + 1).startsWith(prefix), qPrintable(lines.at(i + 1)));
    // Only the last member, Screen, has no trailing comma.
    QVERIFY2(lines.at(i + 1).endsWith(i < 3 ? QStringLiteral("\",") : QStringLiteral("\"")),
             qPrintable(lines.at(i + 1)));
  }
  QCOMPARE(lines.at(5), QStringLiteral("}"));
  QCOMPARE(lines.at(6), QString());

  const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
  // QJsonObject lists its keys in sorted order, so this equality also proves there is no fifth
  // key.
  QCOMPARE(object.keys(), keys);
  QCOMPARE(object.value("Adapter").toString(), profile->m_adapters);
  QCOMPARE(object.value("CPU").toString(), profile->m_cpu);
  QCOMPARE(object.value("Memory").toString(), profile->m_memory);
  QCOMPARE(object.value("Screen").toString(), profile->m_screen);
}

void TestClientProfileProbe::valuesMatchTheProbes() {
  ClientProfile* profile = ClientProfile::instance();
  profile->BuildProfileJson();
  const platform::PixelSize screen = platform::PrimaryScreenSize();
  // Screen is the width and height joined by '*', e.g. "1280*1024".
  QCOMPARE(profile->m_screen, QStringLiteral("%1*%2").arg(screen.width).arg(screen.height));
  QCOMPARE(profile->m_cpu, QString::fromStdString(platform::CpuBrandString()));
  // Both memory figures carry exactly two decimals.
  QVERIFY2(QRegularExpression("^total \\d+\\.\\d\\d GB \\(\\d+\\.\\d\\d GB available\\)$")
               .match(profile->m_memory)
               .hasMatch(),
           qPrintable(profile->m_memory));
#if defined(__x86_64__) || defined(__i386__)
  // The kernel shows the same brand string, without leading blanks.
  QFile cpuInfo("/proc/cpuinfo");
  QVERIFY(cpuInfo.open(QIODevice::ReadOnly));
  // Takes the first "model name" line and all its text after the first colon; an absent line gives
  // an empty string.
  const QString modelLine = QString::fromUtf8(cpuInfo.readAll()).split('\n').filter(QRegularExpression("^model name\\s*:")).value(0);
  // Without this check an empty brand would equal the empty text of an absent model line.
  QVERIFY(!profile->m_cpu.trimmed().isEmpty());
  QCOMPARE(profile->m_cpu.trimmed(), modelLine.section(':', 1).trimmed());
#endif
}

// Compares with the display-class devices the kernel lists, whatever this machine has.
void TestClientProfileProbe::adaptersOfThisMachine() {
  std::vector<std::u16string> descriptions;
  QVERIFY(platform::ListGraphicsAdapters(&descriptions));
  int displayDevices = 0;
  QDir devices("/sys/bus/pci/devices");
  for (const QString& entry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(devices.filePath(entry) + "/class");
    // PCI class codes starting with 0x03 are display controllers.
    if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed().startsWith("0x03"))
      ++displayDevices;
  }
  QCOMPARE(int(descriptions.size()), displayDevices);
  for (const std::u16string& description : descriptions)
    QVERIFY(!description.empty());
  const std::string text = ClientProfile::ProbeAdapters();
  // The profile text puts "||" after each adapter, so the count of "||" must equal the number of
  // display devices.
  QCOMPARE(int(QString::fromStdString(text).count("||")), displayDevices);
}

QTEST_GUILESS_MAIN(TestClientProfileProbe)
#include "tst_client_profile_probe.moc"
