#pragma once
// The greetings of the main window's 500 ms timer: once a gate reply listed the own token (the
// gate request then sets LoginSession::helloIndex), every listed peer is sent a "P:" datagram
// with the own token, ten records a tick, from the end of the list towards its start.
//
// Greetings anyone can forge may list one address under many tokens: each address is greeted
// once per walk, and a record that repeats an address only takes its turn. UI thread.

#include <cstdint>
#include <functional>
#include <unordered_set>

namespace tn {

class LoginSession;

class GreetingWalker {
public:
    static constexpr int kPerTick = 10;

    // One tick: walks at most ten records down from session.helloIndex and calls greet with
    // the address (network order) of each that is due. Records without an address are passed
    // over. Returns how many were greeted.
    int Tick(LoginSession& session, const std::function<void(uint32_t address)>& greet);

private:
    std::unordered_set<uint32_t> greeted_;  // in the walk under way
    int last_ = -1;                         // helloIndex after the last tick
};

}  // namespace tn
