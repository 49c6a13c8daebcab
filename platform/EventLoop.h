#pragma once
// A small event loop interface for non-blocking servers: descriptor watches, timers and
// posted calls. PollEventLoop runs on poll(); the Qt program uses QtEventLoop
// (platform/qt) on its UI thread.
//
// Watches and timers belong to the loop's thread: add, enable and remove them there (or
// before run()). Handlers may add or remove any watch or timer, their own included; a
// watch or timer removed inside a handler is never called afterwards. post() and quit()
// are safe from any thread.
//
// At most one read and one write watch per descriptor, and remove a descriptor's watches
// before closing it (Qt's notifiers misbehave on both counts).

#include <cstdint>
#include <functional>
#include <memory>

namespace tn::platform {

class EventLoop {
public:
    using Id = uint64_t;  // 0 is never a valid id
    using Handler = std::function<void()>;

    virtual ~EventLoop() = default;

    // Calls handler while fd is readable (or has an error/hang-up, so recv reports it).
    virtual Id addReadWatch(int fd, Handler handler) = 0;
    // Calls handler while fd is writable (or has an error). Level-triggered: arm it only while
    // there is something a send could not take, and disable it once drained.
    virtual Id addWriteWatch(int fd, Handler handler) = 0;
    // Cheap; a new watch starts enabled.
    virtual void setWatchEnabled(Id watch, bool enabled) = 0;
    // Unknown or already removed ids are ignored. The descriptor is not closed.
    virtual void removeWatch(Id watch) = 0;

    // Calls handler after intervalMs, once or every intervalMs. A single-shot timer is gone
    // once it fired.
    virtual Id addTimer(uint32_t intervalMs, bool repeating, Handler handler) = 0;
    virtual void removeTimer(Id timer) = 0;

    // Queues fn to run on the loop's thread, in posting order. Any thread.
    virtual void post(Handler fn) = 0;

    // Serves events until quit(). A quit() that came while the loop was not running makes the
    // next run() return at once.
    virtual void run() = 0;
    // Makes run() return soon. Any thread. No watch handler runs after it (until the next
    // run()); timers and posted calls may still, so none is lost.
    virtual void quit() = 0;
};

// The poll() implementation; an eventfd wakes it for post() and quit().
class PollEventLoop final : public EventLoop {
public:
    PollEventLoop();
    ~PollEventLoop() override;
    PollEventLoop(const PollEventLoop&) = delete;
    PollEventLoop& operator=(const PollEventLoop&) = delete;

    Id addReadWatch(int fd, Handler handler) override;
    Id addWriteWatch(int fd, Handler handler) override;
    void setWatchEnabled(Id watch, bool enabled) override;
    void removeWatch(Id watch) override;
    Id addTimer(uint32_t intervalMs, bool repeating, Handler handler) override;
    void removeTimer(Id timer) override;
    void post(Handler fn) override;
    void run() override;
    void quit() override;

    // One round: waits at most timeoutMs (< 0: until something happens) and serves what is
    // ready. For hosts that interleave the loop with other work.
    void runOnce(int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tn::platform
