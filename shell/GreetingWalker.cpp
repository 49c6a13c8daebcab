#include "shell/GreetingWalker.h"

#include "shell/LoginSession.h"

namespace tn {

int GreetingWalker::Tick(LoginSession& session, const std::function<void(uint32_t address)>& greet) {
    // The walk only goes down: an index above the last one is a new gate reply's walk.
    if (session.helloIndex > last_) greeted_.clear();
    int greeted = 0;
    for (int i = 0; i < kPerTick && session.helloIndex >= 0; ++i, --session.helloIndex) {
        const PeerRecord* peer = session.peerList.GetItem(session.helloIndex);
        if (!peer) continue;
        const uint32_t address = peer->GetAddress().NetworkOrder();
        // 0.0.0.0 would reach this very host.
        if (address == 0 || !greeted_.insert(address).second) continue;
        greet(address);
        ++greeted;
    }
    last_ = session.helloIndex;
    if (last_ < 0) greeted_.clear();
    return greeted;
}

}  // namespace tn
