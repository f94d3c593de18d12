// A lowered thread yields to its process's other threads, and only it does: the nice value the
// kernel schedules it by is raised for that thread alone.
#include <QtTest>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/thread_priority.h"

namespace {

int NiceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

}  // namespace

class TestThreadPriority : public QObject {
  Q_OBJECT
 private slots:
  void onlyTheCallingThreadIsLowered() {
    const int before = NiceOfThisThread();
    // At nice 10 or more already (a test run under nice) a thread that was not lowered looks the same.
    if (before >= 10)
      QSKIP("this process already runs at nice 10 or more: nothing to lower");
    int lowered = before, other = -100;
    std::thread background([&] {
      platform::LowerCurrentThreadPriority();
      lowered = NiceOfThisThread();
    });
    background.join();
    std::thread ordinary([&] { other = NiceOfThisThread(); });
    ordinary.join();
    QVERIFY2(lowered >= qMax(before, 10), qPrintable(QString::number(lowered)));
    QCOMPARE(other, before);
    QCOMPARE(NiceOfThisThread(), before);
  }
};

QTEST_GUILESS_MAIN(TestThreadPriority)
#include "tst_thread_priority.moc"
