/*
 * Drives an event loop through watches, timers and posts and checks the rules that callers rely
 * on, above all which changes a handler may make while the loop is running. Each test registers
 * its handlers first, then calls run(), and depends on one of the handlers to quit. The fixture
 * adds a guard timer that ends a stuck loop and turns the wait into a failure. Pipes serve as
 * descriptors whose readiness the tests control.
 */
#pragma once
// Behaviour every EventLoop implementation shares. A test binary instantiates it:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, EventLoopContract, SomeLoopType);
// SomeLoopType must be default-constructible on the test's thread.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"

namespace tn::platform::testing {

// A non-blocking pipe closed on destruction.
struct Pipe {
    // Both ends stay at -1 if the pipe cannot be made, and then put() fails its expectation.
    int r = -1;
    int w = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        ::close(r);
        ::close(w);
    }
    void put(char c = 'x') { EXPECT_EQ(::write(w, &c, 1), 1); }
    // Reads until the pipe is empty and returns the number of bytes. The read end is non-blocking,
    // so the last read fails at once instead of waiting for more.
    int drain() {
        char buf[256];
        int total = 0;
        ssize_t n;
        while ((n = ::read(r, buf, sizeof buf)) > 0)
            total += int(n);
        return total;
    }
};

template <class Loop>
class EventLoopContract : public ::testing::Test {
protected:
    void SetUp() override {
        loop = std::make_unique<Loop>();
        // Bounds every test: reached only when a wanted event never comes.
        guard = loop->addTimer(10000, false, [this] {
            timedOut = true;
            loop->quit();
        });
    }
    // The guard quits the loop just like a normal end would, so the flag is what tells the two
    // apart.
    void TearDown() override { EXPECT_FALSE(timedOut) << "the loop waited for the guard timer"; }

    std::unique_ptr<Loop> loop;
    EventLoop::Id guard = 0;
    bool timedOut = false;
};

TYPED_TEST_SUITE_P(EventLoopContract);

TYPED_TEST_P(EventLoopContract, ReadWatchFiresWhenDataArrives) {
    Pipe p;
    int got = 0;
    // The base class depends on the template parameter, so its members are reached through this->.
    this->loop->addReadWatch(p.r, [&] {
        got += p.drain();
        if (got == 3)
            this->loop->quit();
    });
    // The two bytes may arrive in one call of the handler or in two, so the test counts bytes and
    // not calls. The third comes later and shows that the watch stays active after firing.
    this->loop->post([&] { p.put(); p.put(); });
    this->loop->addTimer(1, false, [&] { p.put(); });
    this->loop->run();
    EXPECT_EQ(got, 3);
}

TYPED_TEST_P(EventLoopContract, WriteWatchOnlyWhileEnabled) {
    Pipe p;
    int writable = 0;
    const EventLoop::Id w = this->loop->addWriteWatch(p.w, [&] {
        ++writable;
        this->loop->quit();
    });
    this->loop->setWatchEnabled(w, false);
    // A disabled watch on an always-writable pipe stays silent while a timer runs out.
    bool timerFirst = false;
    // By this time a watch that ignored setWatchEnabled would have fired, because an empty pipe is
    // writable at once. Enabling it here then lets the handler run and quit the loop.
    this->loop->addTimer(20, false, [&] {
        timerFirst = writable == 0;
        this->loop->setWatchEnabled(w, true);
    });
    this->loop->run();
    EXPECT_TRUE(timerFirst);
    EXPECT_EQ(writable, 1);
    this->loop->removeWatch(w);
    this->loop->removeWatch(w);  // twice: ignored
}

TYPED_TEST_P(EventLoopContract, TimersSingleShotAndRepeating) {
    int once = 0;
    int repeats = 0;
    int removed = 0;
    this->loop->addTimer(0, false, [&] { ++once; });
    // Removed before the loop starts, yet due well before the loop ends, so a removal without
    // effect would be counted.
    const EventLoop::Id never = this->loop->addTimer(5, false, [&] { ++removed; });
    this->loop->removeTimer(never);
    // Declared ahead of the call because the handler needs the id, which exists only after
    // addTimer returns.
    EventLoop::Id rep = 0;
    rep = this->loop->addTimer(2, true, [&] {
        if (++repeats == 5) {
            this->loop->removeTimer(rep);  // from inside its own handler
            // The extra 30 ms give a repeating timer of 2 ms that survived its removal ample time
            // to raise the count above 5.
            this->loop->addTimer(30, false, [&] { this->loop->quit(); });
        }
    });
    this->loop->run();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, 5);
    EXPECT_EQ(removed, 0);
}

TYPED_TEST_P(EventLoopContract, PostsFromOtherThreadsRunInOrderOnTheLoop) {
    const auto loopThread = std::this_thread::get_id();
    std::vector<int> seen;
    bool allOnLoop = true;
    // The first posts may come before run() is entered; they must be kept until then.
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            this->loop->post([&, i] {
                seen.push_back(i);
                allOnLoop = allOnLoop && std::this_thread::get_id() == loopThread;
            });
        }
        // Posted last, so the order under test also ensures that all 100 calls run before the loop
        // ends.
        this->loop->post([&] { this->loop->quit(); });
    });
    this->loop->run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_TRUE(allOnLoop);

    // quit() from another thread while the loop idles.
    std::thread quitter([&] { this->loop->quit(); });
    // The quit may come before or after run() is entered, and in both cases the loop has to end.
    // If it were lost, the guard timer would fail the test.
    this->loop->run();
    quitter.join();
}

TYPED_TEST_P(EventLoopContract, HandlersMayRemoveWatchesThatAreAlsoReady) {
    // Two watches ready in the same round: whichever runs first removes the other, which
    // must then never be called; each also removes itself.
    Pipe a;
    Pipe b;
    a.put();
    b.put();
    int calls = 0;
    // The handlers hold this array by reference and read it only once the loop runs, when both ids
    // are filled in.
    std::array<EventLoop::Id, 2> ids{};
    // The byte is deliberately left in the pipe, so a watch that was not really removed would stay
    // ready and raise the count during the 30 ms.
    ids[0] = this->loop->addReadWatch(a.r, [&] {
        ++calls;
        this->loop->removeWatch(ids[1]);
        this->loop->removeWatch(ids[0]);
        this->loop->addTimer(30, false, [&] { this->loop->quit(); });
    });
    ids[1] = this->loop->addReadWatch(b.r, [&] {
        ++calls;
        this->loop->removeWatch(ids[0]);
        this->loop->removeWatch(ids[1]);
        this->loop->addTimer(30, false, [&] { this->loop->quit(); });
    });
    this->loop->run();
    EXPECT_EQ(calls, 1);
}

TYPED_TEST_P(EventLoopContract, WatchAddedInsideHandlerServes) {
    Pipe p;
    bool served = false;
    this->loop->post([&] {
        // The watch is added while the loop is busy running a posted call, and the data follows
        // afterwards. The loop must take the new descriptor into its next wait.
        this->loop->addReadWatch(p.r, [&] {
            p.drain();
            served = true;
            this->loop->quit();
        });
        p.put();
    });
    this->loop->run();
    EXPECT_TRUE(served);
}

// Googletest requires each test of the suite to be named here, so a new one must be added to this
// list.
REGISTER_TYPED_TEST_SUITE_P(EventLoopContract, ReadWatchFiresWhenDataArrives,
                            WriteWatchOnlyWhileEnabled, TimersSingleShotAndRepeating,
                            PostsFromOtherThreadsRunInOrderOnTheLoop,
                            HandlersMayRemoveWatchesThatAreAlsoReady, WatchAddedInsideHandlerServes);

}  // namespace tn::platform::testing
