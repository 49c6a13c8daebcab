#pragma once
// The keep-alive part of the main window's 500 ms timer: "alive" every aliveInterval seconds,
// "ping" when pingInterval seconds have passed since the last "ping" or "alive".

#include <cstdint>

namespace tn {

class LoginSession;

class KeepAlive {
public:
    // One timer tick. Sends at most one gate request and returns which: 0 none, 1 "ping",
    // 2 "alive". The clocks (platform::tickMs) start at the first tick and are never reset.
    int Tick(LoginSession& session);

private:
    bool started_ = false;
    bool busy_ = false;  // a request is under way (a nested tick sends nothing)
    uint32_t aliveClock_ = 0;
    uint32_t pingClock_ = 0;
};

}  // namespace tn
