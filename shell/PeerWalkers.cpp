/*
 * Paces datagrams to listed peers: one probe every sixth tick, and greetings in small batches
 * whose position is kept in the session.
 */
#include "shell/PeerWalkers.h"

#include "shell/LoginSession.h"

namespace tn {

void ProbeWalker::Tick(unsigned tickCounter, LoginSession& session, const PeerSend& send) {
    if (!session.privateNetwork || tickCounter % 6 != 0) return;
    const int count = session.peerList.GetCount();
    if (!started_) {
        started_ = true;
        index_ = count - 1;
    }
    if (const PeerRecord* peer = session.peerList.GetItem(index_)) send("PQ:T,1", *peer);
    // With 500 peers the walk goes from 499 to 398, then continues at 498.
    if (index_ < count - 101) index_ = count - 1;
    --index_;
}

void GreetingWalker::Tick(LoginSession& session, const PeerSend& send) {
    const std::string text = "P:" + std::string(session.ownPeer.GetToken());
    for (int i = 0; i < kPerTick && session.helloIndex >= 0; ++i) {
        // An index outside the list sends nothing but still uses up one of the ten turns.
        if (const PeerRecord* peer = session.peerList.GetItem(session.helloIndex)) send(text, *peer);
        --session.helloIndex;
    }
}

}  // namespace tn
