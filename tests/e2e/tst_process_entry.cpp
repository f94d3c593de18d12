// The client's executable started as a browser sub-process other than a renderer: it hands the
// process to the engine, which ends it, without the browser process's window or log lines.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "tests/support/installed_client.h"

using namespace testsupport;

class ProcessEntry : public QObject {
  Q_OBJECT
 private slots:
  void otherSubProcessLogsNothingAndEndsCleanly();
};

// A utility process started without a browser to serve ends by itself with code 0, after about 15
// seconds of the engine's own waiting (the engine ends its sub-processes itself). Had start-up gone
// on as the browser process, it would log that process's start and abort building a window
// without a widget application.
void ProcessEntry::otherSubProcessLogsNothingAndEndsCleanly() {
  InstalledClient client;
  QVERIFY(client.install("http://127.0.0.1:9/"));

  QProcess process;
  process.setWorkingDirectory(client.dir());
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(client.executable(), {"--type=utility"});
  QVERIFY2(process.waitForFinished(60000), "the sub-process did not end");
  const QByteArray output = process.readAll().right(2000);
  QVERIFY2(process.exitStatus() == QProcess::NormalExit, output.constData());
  QCOMPARE(process.exitCode(), 0);
  QVERIFY2(!client.shellLog().contains("Start!"), qPrintable(client.shellLog()));
  QVERIFY(QDir(client.dir()).entryList({"*.dmp"}, QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(ProcessEntry)
#include "tst_process_entry.moc"
