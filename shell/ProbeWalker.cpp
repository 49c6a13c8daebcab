/*
 * Picks which peer address to probe on each sixth tick, walking down from the newest list entry.
 */
#include "shell/ProbeWalker.h"

#include "shell/LoginSession.h"

namespace tn {

void ProbeWalker::Tick(unsigned tickCounter, LoginSession& session, const std::function<void(uint32_t address)>& probe) {
    if (!session.privateNetwork || tickCounter % 6 != 0) return;
    const int count = session.peerList.GetCount();
    if (!started_) {
        started_ = true;
        index_ = count - 1;
    }
    if (const PeerRecord* peer = session.peerList.GetItem(index_)) {
        // 0.0.0.0 would reach this very host.
        if (const uint32_t address = peer->GetAddress().NetworkOrder(); address != 0) probe(address);
    }
    // With 500 peers, index 398 is below 399, so the next probe goes to 498.
    if (index_ < count - 101) index_ = count - 1;
    --index_;
}

}  // namespace tn
