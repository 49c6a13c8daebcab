#pragma once
// The keep-alive part of the main window's 500 ms timer: "alive" every aliveInterval seconds,
// "ping" when pingInterval seconds have passed since the last "ping" or "alive".
//
// The gate request runs on a worker thread, bounded by its deadline, and its reply is taken on
// the UI thread once it came: a slow or dripping service never holds the thread the timer runs
// on, so uploads and query answers go on meanwhile. No second request starts while one is
// under way. Every member is for the UI thread.

#include <cstdint>
#include <memory>
#include <thread>

#include "shell/CHTTPGet.h"

namespace tn {

namespace platform {
class UiDispatcher;
}

class LoginSession;

class KeepAlive {
public:
    // dispatcher: the UI queue replies are taken on; default the process's.
    explicit KeepAlive(platform::UiDispatcher* dispatcher = nullptr);
    ~KeepAlive();
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

    // One timer tick. Starts at most one gate request and returns which: 0 none, 1 "ping",
    // 2 "alive" (inside a private network a "ping" is due but not sent). The clocks
    // (platform::tickMs) start at the first tick and are never reset; a request's clocks
    // restart when its reply has been taken. The session must outlive the request.
    int Tick(LoginSession& session);
    // Ends a request under way without taking its reply and waits for its thread. The log-out
    // calls it first, so that no late reply fills the peer list again.
    void Stop();
    // A request is under way.
    bool Busy() const { return busy_; }

    // How long one gate request may take in all.
    int deadlineMs = CHTTPGet::kDefaultDeadlineMs;

private:
    struct Request;
    void restartClocks(int which);

    platform::UiDispatcher* dispatcher_;
    bool started_ = false;
    bool busy_ = false;
    uint32_t aliveClock_ = 0;
    uint32_t pingClock_ = 0;
    std::shared_ptr<Request> request_;
    std::thread worker_;
};

}  // namespace tn
