/*
 * Carries calls from worker threads to one UI thread through a queue, and runs detached workers
 * that end by way of the same dispatcher. A call is wrapped in a Call, appended under mutex_ and
 * taken out by runOne, which pump and pumpUntil drive; an invoke caller sleeps on the Call's own
 * lock until finish wakes it. A worker runs Execute, has OnTerminate run on the UI thread, then
 * marks itself finished inside notify, which wakes both a pumping UI thread and waiters on the
 * worker's own cv_.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace tn::platform {

namespace {

// The kernel's thread id rather than a pthread_t, so it can be compared with the process id that
// instance() stores.
pid_t currentTid() {
    return gettid();
}

}  // namespace

// One queued call. invoke() waits on `done`; the dispatcher's destructor releases it with
// ran == false.
struct UiDispatcher::Call {
    Fn fn;
    // Set before the call is queued and not changed later, so runOne reads it without the lock. It
    // decides whether an exception goes back to a caller or to stderr.
    bool waited = false;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable cv;

    void finish(bool didRun, std::exception_ptr e) {
        std::lock_guard lock(mutex);
        done = true;
        ran = didRun;
        error = std::move(e);
        cv.notify_all();
    }
};

UiDispatcher::UiDispatcher() : uiThread_(currentTid()) {}

UiDispatcher::~UiDispatcher() {
    // Goes first: it takes hookMutex_, so it returns only after a handler already running has
    // ended.
    setWakeHandler({});
    std::deque<std::shared_ptr<Call>> dropped;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that finish and the destructors of the dropped captures run without
        // mutex_ held.
        dropped.swap(queue_);
    }
    for (auto& call : dropped) {
        if (call->waited)
            call->finish(false, nullptr);
    }
}

UiDispatcher& UiDispatcher::instance() {
    // Never destroyed: workers may still post while the process exits.
    static UiDispatcher* global = [] {
        auto* d = new UiDispatcher();
        // The first use may come from a worker, whose id the constructor would have recorded.
        d->uiThread_.store(getpid());  // the main thread's id is the process id
        return d;
    }();
    return *global;
}

void UiDispatcher::bindCurrentThread() {
    uiThread_.store(currentTid());
}

bool UiDispatcher::isUiThread() const {
    return uiThread_.load() == currentTid();
}

// The two locks are taken one after the other, not nested, so the UI thread can already run the
// call while the handler is being called. The handler runs under hookMutex_; posting from it would
// lock that mutex a second time.
void UiDispatcher::enqueue(const std::shared_ptr<Call>& call) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(call);
    }
    cv_.notify_all();
    std::lock_guard hook(hookMutex_);
    if (wakeHandler_)
        wakeHandler_();
}

void UiDispatcher::post(Fn fn) {
    if (!fn)
        return;
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    enqueue(call);
}

bool UiDispatcher::invoke(Fn fn) {
    if (!fn)
        return true;
    // Queueing here would deadlock: this thread would sleep waiting for a call that only it can
    // run.
    if (isUiThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    call->waited = true;
    enqueue(call);
    std::unique_lock lock(call->mutex);
    // The predicate covers a call that finished before this wait began. A dropped call arrives
    // with no error and ran == false.
    call->cv.wait(lock, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
    return call->ran;
}

// Takes the oldest call out under the lock but runs it unlocked, so the call may post, pump or
// wait itself. Returns false only for an empty queue; a posted call that threw still counts as
// run.
bool UiDispatcher::runOne() {
    std::shared_ptr<Call> call;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return false;
        call = std::move(queue_.front());
        queue_.pop_front();
    }
    if (!call->waited) {
        // Nobody can receive an exception from a posted call; it must not unwind the pump.
        try {
            call->fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavenora: posted call failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "tavenora: posted call failed\n");
        }
        return true;
    }
    std::exception_ptr error;
    try {
        call->fn();
    } catch (...) {
        error = std::current_exception();
    }
    call->fn = nullptr;  // release captures on the UI thread, before the caller resumes
    call->finish(true, std::move(error));
    return true;
}

// The count is fixed before the first call runs: with 3 queued, the first of which posts another,
// 3 run and 1 stays. A nested pump may empty the queue sooner, which ends the loop early with a
// smaller result.
size_t UiDispatcher::pump() {
    if (!isUiThread())
        return 0;
    size_t count;
    {
        std::lock_guard lock(mutex_);
        count = queue_.size();
    }
    size_t ran = 0;
    while (ran < count && runOne())
        ++ran;
    return ran;
}

bool UiDispatcher::pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    if (!isUiThread()) {
        // Not ours to pump: just wait for the condition.
        std::unique_lock lock(mutex_);
        if (timeoutMs == kInfinite) {
            cv_.wait(lock, done);
            return true;
        }
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Takes the lock that notify holds around its change, so a true result is seen only after
    // notify has finished with the dispatcher.
    auto doneNow = [&] {
        std::lock_guard lock(mutex_);
        return done();
    };
    for (;;) {
        // Checked between calls too, so a call that keeps posting cannot hold the wait.
        while (runOne()) {
            if (doneNow())
                return true;
        }
        std::unique_lock lock(mutex_);
        // The lock is held from this read until the wait releases it, so no post or notify can
        // slip in between. A changed counter ends the wait even if done() is still false, and the
        // loop starts over.
        const uint64_t seen = notifications_;
        auto woken = [&] { return done() || !queue_.empty() || notifications_ != seen; };
        if (done())
            return true;
        if (timeoutMs == kInfinite) {
            cv_.wait(lock, woken);
        } else if (!cv_.wait_until(lock, deadline, woken)) {
            return done();
        }
        if (done())
            return true;
    }
}

// Change, counter and wake-up form one step under mutex_. Waking after the unlock would let a
// waiter return and destroy the dispatcher while cv_ is still in use.
void UiDispatcher::notify(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    if (change)
        change();
    ++notifications_;
    cv_.notify_all();
}

void UiDispatcher::setWakeHandler(Fn handler) {
    std::lock_guard hook(hookMutex_);
    wakeHandler_ = std::move(handler);
}

size_t UiDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// ---- Thread ----------------------------------------------------------------------------

Thread::Thread(UiDispatcher* dispatcher)
    : dispatcher_(dispatcher ? dispatcher : &UiDispatcher::instance()) {}

Thread::~Thread() {
    // Both places that delete this set finished_ first, so they do not wait here. waitFinished is
    // called directly because WaitFor refuses a free-on-terminate thread.
    if (started_.load() && !finished_.load() && !IsCurrentThread()) {
        Terminate();
        waitFinished(kInfinite);
    }
}

bool Thread::Start() {
    bool expected = false;
    // The exchange lets exactly one caller create the thread, even when several call at once.
    if (!started_.compare_exchange_strong(expected, true))
        return true;
    // Detached: nobody joins; WaitFor waits for `finished_` instead, so a free-on-terminate
    // thread can delete itself without anyone holding a join handle.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    const int rc = pthread_create(&handle, &attr, &Thread::entry, this);
    pthread_attr_destroy(&attr);
    if (rc == 0)
        return true;
    {
        std::lock_guard lock(mutex_);
        // Without this, WaitFor and the destructor would wait for a thread that does not exist.
        finished_.store(true);
        cv_.notify_all();
    }
    if (freeOnTerminate_.load())
        delete this;
    return false;
}

void* Thread::entry(void* self) {
    static_cast<Thread*>(self)->body();
    return nullptr;
}

void Thread::body() {
    tid_.store(currentTid());
    try {
        Execute();
    } catch (...) {
        // An exception leaving the thread's entry function would end the process, so it is kept
        // for FatalException.
        std::lock_guard lock(mutex_);
        fatal_ = std::current_exception();
    }
    // Runs even when Execute threw. If the handler throws too, the exception from Execute is the
    // one kept.
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(*this); });
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!fatal_)
                fatal_ = std::current_exception();
        }
    }
    // After `finished_` is set the owner may delete us: copy what is still needed first.
    UiDispatcher* dispatcher = dispatcher_;
    const bool selfFree = freeOnTerminate_.load();
    // Lock order is the dispatcher's mutex, then this thread's; taking them the other way round
    // elsewhere could deadlock.
    dispatcher->notify([this] {
        std::lock_guard lock(mutex_);
        finished_.store(true);
        cv_.notify_all();
    });
    if (selfFree)
        delete this;
}

bool Thread::WaitFor(uint32_t timeoutMs) {
    if (finished_.load())
        return true;
    if (!started_.load() || IsCurrentThread() || freeOnTerminate_.load())
        return false;
    return waitFinished(timeoutMs);
}

bool Thread::waitFinished(uint32_t timeoutMs) {
    // The worker may be blocked in Synchronize or waiting for OnTerminate, so a UI thread that
    // merely slept would leave both stuck.
    if (dispatcher_->isUiThread())
        return dispatcher_->pumpUntil([this] { return finished_.load(); }, timeoutMs);
    std::unique_lock lock(mutex_);
    auto done = [&] { return finished_.load(); };
    if (timeoutMs == kInfinite) {
        cv_.wait(lock, done);
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

std::exception_ptr Thread::FatalException() const {
    std::lock_guard lock(mutex_);
    return fatal_;
}

bool Thread::IsCurrentThread() const {
    // tid_ stays 0 until body() runs, and 0 matches no thread's id.
    return started_.load() && tid_.load() == currentTid();
}

void Thread::Synchronize(const std::function<void()>& fn) {
    dispatcher_->invoke(fn);
}

void Thread::Queue(std::function<void()> fn) {
    dispatcher_->post(std::move(fn));
}

}  // namespace tn::platform
