#pragma once
// The private-network probe of the main window's 500 ms timer: from a private network, every
// 6th tick (3 s) one peer is asked for the last token of its list ("PQ:T,1"), walking down
// through the newest hundred or so peers and starting again from the top. The caller builds the
// datagram and sends it from the UDP server's socket to the peer port. UI thread only.

#include <cstdint>
#include <functional>

namespace tn {

class LoginSession;

class ProbeWalker {
public:
    // One tick of the timer's counter: calls probe with the address (network order) of the peer
    // due, when one is. Records without an address are passed over.
    void Tick(unsigned tickCounter, LoginSession& session, const std::function<void(uint32_t address)>& probe);
    int index() const { return index_; }

private:
    bool started_ = false;
    int index_ = 0;
};

}  // namespace tn
