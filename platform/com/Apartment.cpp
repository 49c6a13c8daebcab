/*
 * Joins the thread's poll loop and the UiDispatcher: a dispatcher wake posts a pump to the loop,
 * so runUntil serves both from one wait.
 */
#include "platform/com/Apartment.h"

#include <algorithm>
#include <chrono>

namespace tn::com {

namespace {
thread_local platform::EventLoop* t_loop = nullptr;
}

platform::EventLoop* apartmentLoop() { return t_loop; }

void setApartmentLoop(platform::EventLoop* loop) { t_loop = loop; }

ApartmentLoop::ApartmentLoop(platform::UiDispatcher& ui) : ui_(ui), previous_(t_loop)
{
    ui_.setWakeHandler([this] { loop_.post([this] { ui_.pump(); }); });
    t_loop = &loop_;
    // Work queued before the wake handler was set would otherwise sit until the next wake.
    if (ui_.pending())
        loop_.post([this] { ui_.pump(); });
}

ApartmentLoop::~ApartmentLoop()
{
    ui_.setWakeHandler({});
    t_loop = previous_;
}

bool ApartmentLoop::runUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const bool forever = timeoutMs == UINT32_MAX;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    while (!done()) {
        int wait = -1;
        if (!forever) {
            // Rounds up, so 0.4 ms left waits 1 ms instead of ending early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return done();
            wait = int(std::min<long long>(left, 60000));
        }
        loop_.runOnce(wait);
    }
    return true;
}

}  // namespace tn::com
