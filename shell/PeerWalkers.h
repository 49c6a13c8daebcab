#pragma once
// The two peer walks of the main window's 500 ms timer. Each tick decides which peers get a
// datagram; the caller builds the peer datagram and sends it from the UDP server's socket, to
// the peer's address on the peer port (never the port in the record). UI thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace tn {

class LoginSession;
struct PeerRecord;

// Sends the command text (e.g. "PQ:T,1") to one peer.
using PeerSend = std::function<void(const std::string& text, const PeerRecord& peer)>;

// From a private network: every 6th tick (3 s) asks one peer for the last token of its list,
// walking down through the newest hundred or so peers and starting again from the top.
class ProbeWalker {
public:
    void Tick(unsigned tickCounter, LoginSession& session, const PeerSend& send);
    int index() const { return index_; }

private:
    bool started_ = false;
    int index_ = 0;
};

// Greets the gate's peers: ten a tick from session.helloIndex down to the start of the list,
// with "P:" and the own peer token.
class GreetingWalker {
public:
    static constexpr int kPerTick = 10;
    void Tick(LoginSession& session, const PeerSend& send);
};

}  // namespace tn
