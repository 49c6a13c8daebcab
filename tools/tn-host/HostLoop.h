#pragma once
// The loop tn-host serves its objects from: the thread's apartment loop, and a way to wait on
// it. A poll loop by default; with --qt the application's event loop (QtHost.h).

#include "platform/EventLoop.h"
#include "platform/com/Apartment.h"

#include <cstdint>
#include <functional>

namespace tn::host {

class HostLoop {
public:
    virtual ~HostLoop() = default;
    virtual platform::EventLoop& loop() = 0;
    // Serves events until done() holds or timeoutMs passed (UINT32_MAX: no limit); returns
    // done().
    virtual bool runUntil(const std::function<bool()>& done, uint32_t timeoutMs) = 0;
};

class PollHostLoop final : public HostLoop {
public:
    platform::EventLoop& loop() override { return apartment_.loop(); }
    bool runUntil(const std::function<bool()>& done, uint32_t timeoutMs) override
    {
        return apartment_.runUntil(done, timeoutMs);
    }

private:
    com::ApartmentLoop apartment_;
};

}  // namespace tn::host
