#pragma once
// Starting the logged-in session and the gate requests.

#include <cstdint>
#include <string>
#include <vector>

namespace tn {

class LoginSession;
struct HttpReply;

// Brings up the session: library rescan, playlist, the log-in steps, the peer servers, the timers.
bool StartSession(LoginSession& session);
// The log-in steps proper: account, locker, own address, gate "in", then OnLoggedIn.
void LoginSequence(LoginSession& session);
// The account request: nick, service time, monitor address. False when no body came.
bool LoadAccountInfo(LoginSession& session);
// Asks the locker service for its host once (until it has one).
void AuthorizeLocker(LoginSession& session);
// The own address and peer record; TAVENORA_BIND_ADDRESS, when set, is the own address.
void InitLocalAddress(LoginSession& session);
// Sends a gate command ("in", "alive", "get", "ping", "out") and takes the reply's peers.
void GateRequest(LoginSession& session, const std::string& command);
// The command the gate gets for a requested one: inside a private network "in" and "alive" go
// as "get", and "ping" and "out" are not sent at all (empty).
std::string GateCommand(const LoginSession& session, const std::string& requested);
// Takes the gate's reply to a command sent (GateCommand's): the peer list and its count.
void ApplyGateReply(LoginSession& session, const std::string& command, const HttpReply& reply);
void OnLoggedIn(LoginSession& session);
void OnLoggedOut(LoginSession& session);

// The gate request's URL for a command (as sent, spaces already encoded).
std::string GateRequestUrl(const LoginSession& session, const std::string& command);
// The "친구" form of an empty nick: the word and the tick counter mod 10000.
std::string DefaultNick(unsigned tickMs);
// 192.168.x.x, 10.x.x.x or exactly 127.0.0.1.
bool IsPrivateAddress(const unsigned char address[4]);
// Takes the last of the host's addresses (network order) as the own peer address, with the
// file count setting and the nick; marks the network private when that address is.
void ApplyLocalAddress(LoginSession& session, const std::vector<uint32_t>& addresses);

}  // namespace tn
