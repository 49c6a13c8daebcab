#include "shell/KeepAlive.h"

#include "platform/Net.h"
#include "shell/LoginSequence.h"
#include "shell/LoginSession.h"

namespace tn {

int KeepAlive::Tick(LoginSession& session) {
    if (busy_) return 0;
    const uint32_t now = platform::tickMs();
    if (!started_) {
        started_ = true;
        aliveClock_ = pingClock_ = now;
    }
    const uint32_t aliveElapsed = (now - aliveClock_) / 1000;
    const uint32_t pingElapsed = (now - pingClock_) / 1000;
    busy_ = true;
    int sent = 0;
    if (aliveElapsed < static_cast<uint32_t>(session.aliveInterval)) {
        if (pingElapsed >= static_cast<uint32_t>(session.pingInterval)) {
            GateRequest(session, "ping");
            pingClock_ = platform::tickMs();
            sent = 1;
        }
    } else {
        GateRequest(session, "alive");
        aliveClock_ = pingClock_ = platform::tickMs();
        sent = 2;
    }
    busy_ = false;
    return sent;
}

}  // namespace tn
