#pragma once
// The event loop of a thread's apartment: the loop that serves the thread's windows, timers
// and asynchronous transfers. Objects that need one (a timer, a download) ask for it on their
// own thread; the host that runs the thread sets it.

#include "platform/EventLoop.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>

namespace tn::com {

// The calling thread's apartment loop, or null when its host set none.
platform::EventLoop* apartmentLoop();
// Sets (or with null clears) the calling thread's apartment loop.
void setApartmentLoop(platform::EventLoop* loop);

// For hosts without a loop of their own (command-line hosts, local servers): a poll loop on
// the calling thread that also pumps the process's UiDispatcher, set as the thread's apartment
// loop while it lives. Construct, use and destroy it on the UI thread.
class ApartmentLoop {
public:
    explicit ApartmentLoop(platform::UiDispatcher& ui = platform::UiDispatcher::instance());
    ~ApartmentLoop();
    ApartmentLoop(const ApartmentLoop&) = delete;
    ApartmentLoop& operator=(const ApartmentLoop&) = delete;

    platform::PollEventLoop& loop() { return loop_; }

    // Serves events until done() holds or timeoutMs passed (UINT32_MAX: no limit); returns
    // done(). done() is checked after every round.
    bool runUntil(const std::function<bool()>& done, uint32_t timeoutMs);

private:
    platform::UiDispatcher& ui_;
    platform::PollEventLoop loop_;
    platform::EventLoop* previous_;
};

}  // namespace tn::com
