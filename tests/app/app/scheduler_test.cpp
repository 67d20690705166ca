// The real scheduler: deadlines on the continuous clock, checked by timers of
// bounded length, so time spent suspended counts.

#include "app/app/scheduler.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/app/qt_main_queue.hpp"

using namespace orvane::app;
using namespace std::chrono_literals;

class SchedulerTest : public QObject {
    Q_OBJECT
private slots:
    void suspendedTimeCounts();
    void cancelledTasksNeverRun();
    void mainQueueRunsOnTheGuiThread();
};

void SchedulerTest::suspendedTimeCounts() {
    // A continuous clock that jumps as after a suspend of an hour.
    std::atomic<std::int64_t> now{0};
    QtScheduler scheduler(
        nullptr, [&] { return std::chrono::milliseconds(now.load()); }, 20ms);
    bool ran = false;
    scheduler.after(2h, [&] { ran = true; });
    QTest::qWait(60);
    QVERIFY(!ran);
    now = std::chrono::duration_cast<std::chrono::milliseconds>(2h).count();
    QTRY_VERIFY_WITH_TIMEOUT(ran, 1000);  // found by the next short check
    QCOMPARE(scheduler.pendingCount(), 0u);
}

void SchedulerTest::cancelledTasksNeverRun() {
    QtScheduler scheduler;
    int runs = 0;
    const auto id = scheduler.after(10ms, [&] { ++runs; });
    scheduler.after(10ms, [&] { runs += 10; });
    scheduler.cancel(id);
    scheduler.cancel(12345);
    QTRY_COMPARE(runs, 10);
    QTest::qWait(30);
    QCOMPARE(runs, 10);
}

void SchedulerTest::mainQueueRunsOnTheGuiThread() {
    QObject context;
    QtMainQueue queue(&context);
    std::atomic<bool> ran{false};
    std::atomic<bool> onGui{false};
    std::thread worker([&] {
        queue.asyncAfter(20ms, [&] {
            onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
            ran = true;
        });
    });
    worker.join();
    QVERIFY(!ran);  // never before the call returns
    QTRY_VERIFY(ran);
    QVERIFY(onGui);
}

QTEST_GUILESS_MAIN(SchedulerTest)
#include "scheduler_test.moc"
