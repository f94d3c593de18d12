// The handler's UI-thread checks run in every build: a callback made from another thread ends the
// process with the check's message, and the same call from the Qt main thread goes through.
#include <QProcess>
#include <QtTest>

class TestSimpleHandlerThreads : public QObject {
  Q_OBJECT

 private slots:
  void wrongThreadEndsTheProcess_data();
  void wrongThreadEndsTheProcess();
  void uiThreadCallGoesThrough_data();
  void uiThreadCallGoesThrough();

 private:
  // Starts the helper program, whose path is compiled in as WRONG_THREAD_PROGRAM, with a callback
  // name and a thread choice.
  static void run(QProcess* process, const QString& callback, const QString& thread);
};

void TestSimpleHandlerThreads::run(QProcess* process, const QString& callback, const QString& thread) {
  process->start(QStringLiteral(WRONG_THREAD_PROGRAM), {callback, thread});
  // Waits up to 30 seconds; on a timeout QVERIFY2 records a failure and returns from run, not from
  // the calling test.
  QVERIFY2(process->waitForFinished(30000), "the program did not end");
}

void TestSimpleHandlerThreads::wrongThreadEndsTheProcess_data() {
  QTest::addColumn<QString>("callback");
  // Every callback the helper knows is listed here, and each is expected to hit the UI-thread
  // check when called from a worker.
  for (const char* callback : {"OnTitleChange", "OnBeforePopup", "OnAfterCreated", "DoClose", "OnBeforeClose",
                               "OnLoadError", "OnBeforeContextMenu", "OnContextMenuCommand", "OnPreKeyEvent",
                               "OnKeyEvent", "OnCertificateError", "OpenDevTools"})
    QTest::newRow(callback) << QString(callback);
}

void TestSimpleHandlerThreads::wrongThreadEndsTheProcess() {
  QFETCH(QString, callback);
  QProcess process;
  run(&process, callback, "worker");
  const QString error = QString::fromUtf8(process.readAllStandardError());
  // The failed check aborts, so Qt reports a crash exit. stderr is the failure message, showing
  // whatever the program printed.
  QVERIFY2(process.exitStatus() == QProcess::CrashExit, qPrintable(error));
  // The message starts with the callback's name, so each row shows that the check inside that very
  // callback fired.
  QVERIFY2(error.contains(callback + ": Check failed: CefCurrentlyOn(TID_UI). "), qPrintable(error));
}

void TestSimpleHandlerThreads::uiThreadCallGoesThrough_data() {
  QTest::addColumn<QString>("callback");
  // These five callbacks are replayed on the Qt main thread. For each, a normal exit with code 0
  // shows the check lets the call through.
  for (const char* callback : {"OnAfterCreated", "OnBeforeClose", "DoClose", "OnKeyEvent", "OpenDevTools"})
    QTest::newRow(callback) << QString(callback);
}

void TestSimpleHandlerThreads::uiThreadCallGoesThrough() {
  QFETCH(QString, callback);
  QProcess process;
  run(&process, callback, "ui");
  QVERIFY2(process.exitStatus() == QProcess::NormalExit, process.readAllStandardError().constData());
  QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSimpleHandlerThreads)
#include "tst_simple_handler_threads.moc"
