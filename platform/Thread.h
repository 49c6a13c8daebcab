#pragma once
// The user-interface queue and a worker thread class in the style of the class library's.
//
// The UI thread is one thread per process that owns the windows. Workers hand it work with
// UiDispatcher::post (fire and forget) or invoke / Thread::Synchronize (wait until it ran).
// Whenever the UI thread itself waits for a worker it keeps pumping the queue, so a worker
// that Synchronizes while the UI waits for it always completes.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace tn::platform {

class UiDispatcher {
public:
    using Fn = std::function<void()>;
    static constexpr uint32_t kInfinite = UINT32_MAX;

    // A dispatcher whose UI thread is the constructing thread.
    UiDispatcher();
    // Calls still queued are dropped; invoke() callers waiting on them return false.
    ~UiDispatcher();
    UiDispatcher(const UiDispatcher&) = delete;
    UiDispatcher& operator=(const UiDispatcher&) = delete;

    // The process's dispatcher. Its UI thread is the process's main thread until
    // bindCurrentThread() says otherwise.
    static UiDispatcher& instance();

    // Makes the calling thread the UI thread.
    void bindCurrentThread();
    bool isUiThread() const;

    // Queues fn for the UI thread. Any thread. Calls run in the order they were posted.
    void post(Fn fn);

    // Runs fn on the UI thread and returns once it ran. On the UI thread fn runs at once.
    // An exception thrown by fn is rethrown here. Returns false only when the dispatcher was
    // destroyed before fn could run.
    bool invoke(Fn fn);

    // UI thread only: runs the calls queued now (not those they post) and returns how many.
    // Re-entrant: a call may itself wait and pump. Elsewhere returns 0 and runs nothing.
    size_t pump();

    // UI thread only: pumps until done() is true or the time-out passed; returns done().
    // done() is evaluated under the dispatcher's lock: keep it to an atomic read. Whoever
    // changes its outcome calls notify() afterwards.
    bool pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs);

    // Wakes pumpUntil so it re-checks its condition. Any thread. `change`, when given, runs
    // under the dispatcher's lock first (so no waiter can miss it), and the dispatcher is
    // not touched once the waiter could have returned: the change may end the life of
    // whatever is waited for.
    void notify(const std::function<void()>& change = {});

    // Called (from the posting thread) after every post, so an event loop can schedule a
    // pump on the UI thread. Pass an empty function to remove it; once that returns the
    // old handler is no longer running. The handler must not post.
    void setWakeHandler(Fn handler);

    size_t pending() const;

private:
    struct Call;
    void enqueue(const std::shared_ptr<Call>& call);
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Call>> queue_;
    uint64_t notifications_ = 0;
    std::atomic<pid_t> uiThread_;

    std::mutex hookMutex_;
    Fn wakeHandler_;
};

// A worker thread. Created suspended: derive, override Execute, then Start().
//
//   - Execute checks Terminated() and returns when it is set.
//   - Owners normally Terminate() and WaitFor() before deleting. The destructor does both as
//     a last resort, but by then the derived part is already gone, so a derived class whose
//     Execute may still be running must wait in its own destructor.
//   - FreeOnTerminate: the object deletes itself right after Execute and OnTerminate have
//     run, exactly once. From Start() on, nobody else may touch it (no WaitFor, no delete);
//     WaitFor refuses such a thread when it is called before the thread ended.
class Thread {
public:
    static constexpr uint32_t kInfinite = UiDispatcher::kInfinite;

    // dispatcher: whose UI thread Synchronize and WaitFor use; default the process's.
    explicit Thread(UiDispatcher* dispatcher = nullptr);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a suspended thread; later calls do nothing. Returns false when no thread could
    // be created (a free-on-terminate object is then deleted, as if it had run).
    bool Start();
    bool Resume() { return Start(); }

    // Asks Execute to return; it checks Terminated().
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }

    // Waits until Execute (and OnTerminate) finished or the time-out passed; true when
    // finished. On the UI thread it pumps the dispatcher meanwhile. Returns false at once
    // for a thread never started, when called from the thread itself, and for a
    // free-on-terminate thread.
    bool WaitFor(uint32_t timeoutMs = kInfinite);

    bool Started() const { return started_.load(); }
    bool Finished() const { return finished_.load(); }

    // Set before Start() (or from Execute itself).
    void SetFreeOnTerminate(bool on) { freeOnTerminate_.store(on); }
    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }

    void SetReturnValue(int value) { returnValue_.store(value); }
    int ReturnValue() const { return returnValue_.load(); }

    // Runs on the UI thread (Synchronized) after Execute returned. Set before Start().
    std::function<void(Thread&)> OnTerminate;

    // The exception that escaped Execute, if any (the thread ends normally otherwise).
    std::exception_ptr FatalException() const;

    // True on the thread that runs Execute.
    bool IsCurrentThread() const;

protected:
    virtual void Execute() = 0;

    // Runs fn on the UI thread and waits for it; the exception of fn is rethrown here.
    void Synchronize(const std::function<void()>& fn);
    // Queues fn for the UI thread without waiting.
    void Queue(std::function<void()> fn);

    UiDispatcher& Dispatcher() const { return *dispatcher_; }

private:
    static void* entry(void* self);
    void body();
    bool waitFinished(uint32_t timeoutMs);

    UiDispatcher* dispatcher_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<int> returnValue_{0};
    std::atomic<pid_t> tid_{0};

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::exception_ptr fatal_;
};

}  // namespace tn::platform
