/*
 * Serves a UiDispatcher from a running Qt event loop and checks which thread the calls run on and
 * in what order. The first test lets a worker thread synchronize fifty times and then queue a
 * flag, which a polling timer watches to end the loop. The second closes the pump's gate and shows
 * that posted calls wait until the gate is open and a pump has been scheduled.
 */
#include "platform/qt/QtUiPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/tests/QtApp.h"

using namespace tn::platform;

namespace {

class Worker : public Thread {
public:
    explicit Worker(UiDispatcher& d) : Thread(&d) {}
    std::atomic<int> synced{0};

protected:
    void Execute() override {
        // A call on the UI thread adds 1 and one on another thread adds 1000, so a total of 50
        // proves both the count and the thread.
        for (int i = 0; i < 50; ++i)
            Synchronize([this] { synced += Dispatcher().isUiThread() ? 1 : 1000; });
        // Posted work reaches the Qt loop too; it ends the test's wait.
        Queue([this] { done = true; });
    }

public:
    bool done = false;  // UI thread only
};

}  // namespace

TEST(QtUiPump, QtLoopServesSynchronizeAndPostedCalls) {
    tn::platform::testing::qtApp();
    UiDispatcher d;
    bool early = false;
    d.post([&] { early = true; });  // queued before the pump exists
    qt::QtUiPump pump(d);

    Worker w(d);
    w.Start();
    QEventLoop loop;
    QTimer poll;
    // This handler runs on the UI thread, which also writes done, so the flag needs no atomic.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (w.done)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // bound only
    loop.exec();
    EXPECT_TRUE(w.done);
    EXPECT_TRUE(early);
    EXPECT_EQ(w.synced.load(), 50);
    EXPECT_TRUE(w.WaitFor(10000));
}

TEST(QtUiPump, AClosedGateHoldsCallsInTheirOrderUntilItOpensAndIsScheduled) {
    tn::platform::testing::qtApp();
    UiDispatcher d;
    qt::QtUiPump pump(d);
    bool open = false;
    pump.setGate([&] { return open; });
    std::vector<int> ran;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) d.post([&ran, i] { ran.push_back(i); });
    });
    // After the join all three posts are queued, which makes the pending count of 3 exact.
    poster.join();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(d.pending(), 3u);

    // Opening alone runs nothing until a pump is scheduled.
    open = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ran.empty());
    pump.schedule();
    for (int i = 0; i < 5 && ran.size() < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}
