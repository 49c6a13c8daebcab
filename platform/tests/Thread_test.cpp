/*
 * Exercises a dispatcher that carries calls to a UI thread, and worker threads that depend on it.
 * In each test the test's own thread creates the UiDispatcher and so plays the UI thread: what a
 * worker posts or invokes runs while that thread is inside pump, pumpUntil or WaitFor.
 * LambdaThread gives a test an inline worker body and is owned by the test. SelfFreeing deletes
 * itself after it ends and reports that through a global counter.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tn::platform;

namespace {

constexpr uint32_t kGenerous = 10000;  // ms: only ever reached when something is broken

// A worker whose Execute is a lambda.
class LambdaThread : public Thread {
public:
    LambdaThread(UiDispatcher& d, std::function<void(LambdaThread&)> body)
        : Thread(&d), body_(std::move(body)) {}
    // The worker runs body_ through the overridden Execute, so it must have ended before this part
    // of the object is destroyed; waiting in the base destructor would be too late. A test that
    // leaves early through a failed ASSERT also ends its worker here.
    ~LambdaThread() override {
        Terminate();
        WaitFor();
    }
    using Thread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
};

}  // namespace

TEST(UiDispatcher, PumpRunsQueuedCallsInOrderOnlyOnTheUiThread) {
    UiDispatcher d;
    std::vector<int> order;
    d.post([&] { order.push_back(1); });
    d.post([&] {
        order.push_back(2);
        d.post([&] { order.push_back(3); });  // runs in the next pump, not this one
    });
    // Starts at 99 so that the expected 0 can only come from pump itself, which refuses a foreign
    // thread and leaves both calls queued.
    size_t fromOther = 99;
    std::thread([&] { fromOther = d.pump(); }).join();
    EXPECT_EQ(fromOther, 0u);
    EXPECT_EQ(d.pump(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(d.pump(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(d.pump(), 0u);
}

TEST(UiDispatcher, InvokeRunsOnTheUiThreadAndRethrows) {
    UiDispatcher d;
    bool ranHere = false;
    EXPECT_TRUE(d.invoke([&] { ranHere = d.isUiThread(); }));  // direct on the UI thread
    EXPECT_TRUE(ranHere);

    std::atomic<bool> done{false};
    bool onUi = false;
    bool rethrown = false;
    std::thread worker([&] {
        d.invoke([&] { onUi = d.isUiThread(); });
        try {
            // The exception is thrown on the UI thread but belongs to the caller: it surfaces in
            // the worker's try block, while pumpUntil on the UI side carries on.
            d.invoke([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            rethrown = true;
        }
        // Sent last, after both invokes have returned, so the UI thread keeps pumping for as long
        // as the worker still needs it.
        d.notify([&] { done = true; });
    });
    EXPECT_TRUE(d.pumpUntil([&] { return done.load(); }, kGenerous));
    worker.join();
    EXPECT_TRUE(onUi);
    EXPECT_TRUE(rethrown);
}

TEST(UiDispatcher, DestructionReleasesWaitingInvokers) {
    auto d = std::make_unique<UiDispatcher>();
    std::atomic<int> result{-1};
    std::thread worker([&] { result = d->invoke([] {}) ? 1 : 0; });
    // The dispatcher may only be destroyed once the call is queued. Nobody pumps here, so
    // destruction is the one thing that can end the invoke, which then returns false and turns
    // result from -1 to 0.
    while (d->pending() == 0)
        std::this_thread::yield();
    d.reset();
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(UiDispatcher, WakeHandlerRunsOnEveryPost) {
    UiDispatcher d;
    std::atomic<int> wakes{0};
    d.setWakeHandler([&] { ++wakes; });
    std::thread([&] { d.post([] {}); d.post([] {}); }).join();
    EXPECT_EQ(wakes.load(), 2);
    // An empty function removes the handler. The third call is still queued, as the pump of 3
    // shows, but wakes nobody.
    d.setWakeHandler({});
    d.post([] {});
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(d.pump(), 3u);
}

TEST(Thread, WorkerSynchronizingWhileUiWaitsCompletes) {
    UiDispatcher d;
    int onUi = 0;  // touched only on the UI thread
    LambdaThread t(d, [&](LambdaThread& self) {
        // Each Synchronize blocks until the UI thread runs it, so WaitFor has to pump while it
        // waits or both sides would stand still. A call on the wrong thread adds 1000: one stray
        // among 200 would give 1199, not 200.
        for (int i = 0; i < 200; ++i)
            self.Synchronize([&] { onUi += d.isUiThread() ? 1 : 1000; });
        self.SetReturnValue(42);
    });
    EXPECT_FALSE(t.Started());
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitFor(kGenerous));
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(onUi, 200);
    EXPECT_EQ(t.ReturnValue(), 42);
}

TEST(Thread, TerminateEndsTheLoopAndWaitForTimesOutUntilThen) {
    UiDispatcher d;
    LambdaThread t(d, [](LambdaThread& self) {
        while (!self.Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_FALSE(t.WaitFor(0));  // never started: no wait at all
    t.Start();
    // The body loops until Terminate, so this wait must run out. A wait that timed out leaves the
    // worker running and can be repeated.
    EXPECT_FALSE(t.WaitFor(20));
    t.Terminate();
    // From another thread the wait does not pump; it still sees the end.
    bool finished = false;
    std::thread([&] { finished = t.WaitFor(kGenerous); }).join();
    EXPECT_TRUE(finished);
}

TEST(Thread, ExceptionFromExecuteIsKeptAndOnTerminateRunsOnUi) {
    UiDispatcher d;
    bool onTerminateOnUi = false;
    LambdaThread t(d, [](LambdaThread&) { throw std::runtime_error("worker failed"); });
    t.OnTerminate = [&](Thread&) { onTerminateOnUi = d.isUiThread(); };
    t.Start();
    // WaitFor returns only after OnTerminate has run, since the flag is checked with no further
    // pump in between.
    ASSERT_TRUE(t.WaitFor(kGenerous));
    EXPECT_TRUE(onTerminateOnUi);
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

namespace {

std::atomic<int> g_freed{0};

class SelfFreeing : public Thread {
public:
    explicit SelfFreeing(UiDispatcher& d) : Thread(&d), d_(d) { SetFreeOnTerminate(true); }
    ~SelfFreeing() override {
        // Counted through the dispatcher: from a worker the call waits for a pump, while on the UI
        // thread it runs at once.
        d_.notify([] { ++g_freed; });
    }

protected:
    void Execute() override {
        Synchronize([] {});
    }

private:
    UiDispatcher& d_;
};

}  // namespace

TEST(Thread, FreeOnTerminateDeletesItselfExactlyOnce) {
    UiDispatcher d;
    g_freed = 0;
    std::atomic<int> terminated{0};
    constexpr int kThreads = 8;
    for (int i = 0; i < kThreads; ++i) {
        auto* t = new SelfFreeing(d);
        t->OnTerminate = [&](Thread&) { ++terminated; };
        t->Start();  // from here on it belongs to itself
    }
    ASSERT_TRUE(d.pumpUntil([] { return g_freed.load() == kThreads; }, kGenerous));
    EXPECT_EQ(terminated.load(), kThreads);
    // Nothing may be left in the queue, so no late call can raise the count after all eight
    // threads are gone.
    EXPECT_EQ(d.pump(), 0u);
    EXPECT_EQ(g_freed.load(), kThreads);  // ASan reports a second delete or a leak
}

TEST(Thread, WaitForRefusesFreeOnTerminateAndSelf) {
    UiDispatcher d;
    std::atomic<bool> selfWait{true};
    // A thread cannot outlive its own wait, so this must return false at once. Starting selfWait
    // at true makes sure that the false comes from here.
    LambdaThread t(d, [&](LambdaThread& self) { selfWait = self.WaitFor(kGenerous); });
    t.Start();
    ASSERT_TRUE(t.WaitFor(kGenerous));
    EXPECT_FALSE(selfWait.load());

    // A free-on-terminate thread never started is still ours to delete.
    auto* never = new SelfFreeing(d);
    EXPECT_FALSE(never->WaitFor(0));
    // Reset because the counter is shared with the test above; the 1 below then comes from this
    // delete alone, with no pump needed.
    g_freed = 0;
    delete never;
    EXPECT_EQ(g_freed.load(), 1);
}
