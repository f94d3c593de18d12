/*
 * Builds a tree in a temporary directory with one folder per PCI device, each holding class,
 * vendor and device files. It then checks which folders ListDisplayDevices reports and in what
 * order, and that a root that does not exist makes it fail. Both slots share m_root. The failure
 * slot points at a child folder it never creates.
 */
#include <QtTest>

#include "platform/pci_display_devices_linux.h"

// Display adapters found in a made-up device tree, named through the system's PCI ID database.
class TestPciDisplayDevices : public QObject {
  Q_OBJECT

 private slots:
  void listsDisplayControllersOnly();
  void missingFolderIsAFailure();

 private:
  // Writes each value with a trailing newline. A null value leaves that file out.
  void addDevice(const QString& name, const QByteArray& deviceClass, const QByteArray& vendor,
                 const QByteArray& device);
  QTemporaryDir m_root;
};

void TestPciDisplayDevices::addDevice(const QString& name, const QByteArray& deviceClass, const QByteArray& vendor,
                                      const QByteArray& device) {
  QDir(m_root.path()).mkpath(name);
  const QList<QPair<QString, QByteArray>> files{{"class", deviceClass}, {"vendor", vendor}, {"device", device}};
  for (const auto& file : files) {
    // The check is isNull, not isEmpty: QByteArray() leaves the file out and makes the device
    // unreadable, while "" would still write an empty file.
    if (file.second.isNull())
      continue;
    QFile f(m_root.filePath(name + "/" + file.first));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file.second + "\n");
  }
}

void TestPciDisplayDevices::listsDisplayControllersOnly() {
  // Only class codes starting 0x03 are display controllers. Network (0x02…) and the unparsable
  // class are left out.
  addDevice("0000:00:03.0", "0x020000", "0x1af4", "0x1000");  // network: not an adapter
  addDevice("0000:01:00.0", "0x030000", "0x10de", "0x1c03");  // VGA controller
  addDevice("0000:00:02.0", "0x038000", "0x1af4", "0x1050");  // other display controller
  addDevice("0000:02:00.0", "0x030200", "0x9999", "0x9999");  // 3D controller, unknown to the database
  addDevice("0000:03:00.0", "0x030000", "0x10de", QByteArray());  // unreadable: left out
  addDevice("0000:04:00.0", "garbage", "0x10de", "0x1c03");

  std::vector<std::u16string> descriptions;
  QVERIFY(platform::ListDisplayDevices(m_root.path(), &descriptions));
  QStringList names;
  for (const std::u16string& description : descriptions)
    names.append(QString::fromStdU16String(description));
  // The expected order follows the folder names, 00:02.0 then 01:00.0 then 02:00.0, not the order
  // in which addDevice created them.
  QCOMPARE(names.size(), 3);
  QVERIFY2(names.at(0).startsWith("Red Hat, Inc.") && names.at(0).contains("GPU"), qPrintable(names.at(0)));
  QVERIFY2(names.at(1).startsWith("NVIDIA Corporation") && names.at(1).contains("GTX 1060"), qPrintable(names.at(1)));
  // An id the database does not know still gives an entry that shows the raw number.
  QVERIFY2(names.at(2).contains("9999"), qPrintable(names.at(2)));
}

void TestPciDisplayDevices::missingFolderIsAFailure() {
  std::vector<std::u16string> descriptions;
  // Failing must also leave the output vector empty.
  QVERIFY(!platform::ListDisplayDevices(m_root.filePath("absent"), &descriptions));
  QVERIFY(descriptions.empty());
}

QTEST_GUILESS_MAIN(TestPciDisplayDevices)
#include "tst_pci_display_devices.moc"
