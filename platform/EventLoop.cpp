/*
 * Serves descriptor watches, timers and posted calls from one thread with poll(). Each round works
 * out how long it may wait, polls the enabled watches and an eventfd, then runs ready watches, due
 * timers and queued calls in that order. Watches and timers have no lock, while the posted queue
 * has a mutex and the quit flag is atomic, because other threads reach those two. post() and
 * quit() change their state first and write the eventfd afterwards, which ends a wait in progress.
 */
#include "platform/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace tn::platform {

namespace {
using Clock = std::chrono::steady_clock;
}

struct PollEventLoop::State {
    // Handlers are shared so that one removed while it runs stays alive until it returns.
    struct Watch {
        int fd;
        bool write;
        bool enabled = true;
        std::shared_ptr<Handler> handler;
    };
    struct Timer {
        // Measured on the steady clock, so setting the system time does not move a timer.
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::shared_ptr<Handler> handler;
    };

    int wakeFd = -1;
    // Watches and timers share this counter, so an id never names both. It starts at 1 because 0
    // is the invalid id.
    Id nextId = 1;
    std::map<Id, Watch> watches;
    std::map<Id, Timer> timers;

    std::mutex mutex;  // guards posted
    std::deque<Handler> posted;
    std::atomic<bool> quit{false};

    // The eventfd sums what is written, so several wakes merge into one. The result can be
    // ignored: a write refused because the counter is full means the descriptor is already
    // readable.
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    // One read takes the whole count and resets it to zero; without it poll() would return at once
    // in every later round.
    void drainWake() {
        uint64_t value;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
    }
};

PollEventLoop::PollEventLoop() : state_(std::make_unique<State>()) {
    state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFd < 0) {
        // Without it post() from other threads could not wake us; nothing sensible remains.
        std::perror("tavenora: eventfd");
        std::abort();
    }
}

PollEventLoop::~PollEventLoop() {
    ::close(state_->wakeFd);
}

EventLoop::Id PollEventLoop::addReadWatch(int fd, Handler handler) {
    const Id id = state_->nextId++;
    state_->watches.emplace(id, State::Watch{fd, false, true,
                                             std::make_shared<Handler>(std::move(handler))});
    return id;
}

EventLoop::Id PollEventLoop::addWriteWatch(int fd, Handler handler) {
    const Id id = state_->nextId++;
    state_->watches.emplace(id, State::Watch{fd, true, true,
                                             std::make_shared<Handler>(std::move(handler))});
    return id;
}

void PollEventLoop::setWatchEnabled(Id watch, bool enabled) {
    auto it = state_->watches.find(watch);
    if (it != state_->watches.end())
        it->second.enabled = enabled;
}

void PollEventLoop::removeWatch(Id watch) {
    state_->watches.erase(watch);
}

EventLoop::Id PollEventLoop::addTimer(uint32_t intervalMs, bool repeating, Handler handler) {
    const Id id = state_->nextId++;
    const std::chrono::milliseconds interval(intervalMs);
    state_->timers.emplace(id, State::Timer{Clock::now() + interval, interval, repeating,
                                            std::make_shared<Handler>(std::move(handler))});
    return id;
}

void PollEventLoop::removeTimer(Id timer) {
    state_->timers.erase(timer);
}

void PollEventLoop::post(Handler fn) {
    if (!fn)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.push_back(std::move(fn));
    }
    // The call is queued before the wake. If the loop has already checked the queue but not yet
    // entered poll(), the readable eventfd makes that poll() return immediately.
    state_->wake();
}

void PollEventLoop::quit() {
    state_->quit.store(true);
    state_->wake();
}

void PollEventLoop::run() {
    while (!state_->quit.load())
        runOnce(-1);
    // Cleared on the way out, not on entry, so a quit() made before run() still takes effect.
    state_->quit.store(false);
}

void PollEventLoop::runOnce(int timeoutMs) {
    State& s = *state_;

    // Wait no longer than the next timer.
    int wait = timeoutMs;
    if (!s.timers.empty()) {
        Clock::time_point next = Clock::time_point::max();
        for (const auto& [id, t] : s.timers)
            next = std::min(next, t.due);
        // Rounded up: with 0.4 ms left, truncation would give a wait of 0 and spin until the timer
        // is due. The clamp turns an overdue timer into 0 and keeps a distant one within int.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        const int untilTimer = int(std::clamp<long long>(left, 0, INT32_MAX));
        // A negative wait means no limit, so the timer decides alone; otherwise the shorter one
        // wins, 30 for a timeout of 100 and a timer in 30 ms.
        wait = wait < 0 ? untilTimer : std::min(wait, untilTimer);
    }
    {
        std::lock_guard lock(s.mutex);
        // The queue is checked itself because calls put back after a quit may wait there with the
        // eventfd already drained.
        if (!s.posted.empty())
            wait = 0;
    }

    std::vector<pollfd> fds;
    // Runs parallel to fds; slot 0 is the eventfd, so the handler loop starts at 1. Watches added
    // by a handler are first polled in the next round.
    std::vector<Id> ids;
    fds.push_back({s.wakeFd, POLLIN, 0});
    ids.push_back(0);
    for (const auto& [id, w] : s.watches) {
        if (!w.enabled)
            continue;
        fds.push_back({w.fd, short(w.write ? POLLOUT : POLLIN), 0});
        ids.push_back(id);
    }
    int n = ::poll(fds.data(), fds.size(), wait);
    // After a signal n is -1: the watch steps are skipped, but timers and posted calls still get
    // their turn.
    if (n < 0 && errno != EINTR) {
        std::perror("tavenora: poll");
        return;
    }
    if (n > 0 && fds[0].revents)
        s.drainWake();

    // Descriptor watches. Each is looked up again: an earlier handler may have removed or
    // disabled it.
    for (size_t i = 1; n > 0 && i < fds.size() && !s.quit.load(); ++i) {
        if (!fds[i].revents)
            continue;
        auto it = s.watches.find(ids[i]);
        if (it == s.watches.end() || !it->second.enabled)
            continue;
        if (fds[i].revents & POLLNVAL) {
            // Closed without removing its watch: it would report this for ever.
            it->second.enabled = false;
            continue;
        }
        std::shared_ptr<Handler> handler = it->second.handler;
        (*handler)();
    }

    // Timers due now, earliest first.
    const auto now = Clock::now();
    // Ids are collected first because handlers may change the map. Sorting the pairs puts timers
    // with equal due times in order of creation.
    std::vector<std::pair<Clock::time_point, Id>> due;
    for (const auto& [id, t] : s.timers) {
        if (t.due <= now)
            due.emplace_back(t.due, id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        if (s.quit.load())
            break;
        auto it = s.timers.find(id);
        if (it == s.timers.end())
            continue;
        std::shared_ptr<Handler> handler = it->second.handler;
        if (it->second.repeating) {
            // Skip missed periods instead of firing a burst to catch up.
            it->second.due += it->second.interval;
            // With an interval of 100 and due at 1000, now 1040 gives 1100 and keeps the rhythm;
            // now 1350 leaves 1100 in the past, so the next is 1450.
            if (it->second.due <= now)
                it->second.due = now + it->second.interval;
        } else {
            // Erased before the call, so a handler that removes its own timer finds nothing left
            // to remove.
            s.timers.erase(it);
        }
        (*handler)();
    }

    // Posted calls queued so far; those they post run next round.
    std::deque<Handler> calls;
    {
        // Swapping the queue out frees the mutex before the calls run, so a call may itself use
        // post() without deadlock.
        std::lock_guard lock(s.mutex);
        calls.swap(s.posted);
    }
    while (!calls.empty()) {
        if (s.quit.load()) {
            // Keep the rest, in order, for the next run.
            std::lock_guard lock(s.mutex);
            // Moving from the back to the front keeps the order: with B and C left and D posted
            // meanwhile, the queue becomes B, C, D.
            while (!calls.empty()) {
                s.posted.push_front(std::move(calls.back()));
                calls.pop_back();
            }
            break;
        }
        Handler fn = std::move(calls.front());
        calls.pop_front();
        fn();
    }
}

}  // namespace tn::platform
