/*
 * Takes the session from a service token to a place in the peer list. The user id read from the
 * token fetches the account, the own address fills the peer record, and that record's token goes
 * to the gate, whose reply fills the peer list. The steps hand their results on through
 * LoginSession, so their order matters, while a failed request ends only its own step. KeepAlive
 * uses the gate helpers one by one, to wait for the reply on its worker and apply it on the UI
 * thread.
 */
#include "shell/LoginSequence.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/Net.h"
#include "shell/AnsiText.h"
#include "shell/Base64.h"
#include "shell/LoginSession.h"
#include "shell/PeerList.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"
#include "shell/CHTTPGet.h"
#include "shell/Utility.h"

namespace tn {

namespace {

const std::string& welcomeCaption() {
    static const std::string caption = Ansi("Tavenora에 오신걸 환영합니다.");
    return caption;
}

// A gate reply is a run of peer tokens and nothing else; an error page sent with a success
// status must not turn into peers.
bool isTokenRun(const std::string& reply, size_t tokens) {
    // The caller passes size / 32, which keeps the index in range: a body of 70 bytes gives 2
    // tokens, so 64 characters are checked and the last 6 are ignored. Zero tokens pass as an
    // empty run.
    for (size_t i = 0; i < tokens * 32; ++i)
        if (base64::value(reply[i]) < 0) return false;
    return true;
}

// The text between open and close tags; nullopt when the closing tag (or the opening one
// before it) is missing.
std::optional<std::string> element(const std::string& text, const std::string& name) {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    // The closing tag is found first and the opening one is searched backwards from it, so of two
    // opening tags in front of it the nearer one counts.
    size_t end = text.find(close);
    if (end == std::string::npos) return std::nullopt;
    size_t begin = text.rfind(open, end);
    if (begin == std::string::npos) return std::nullopt;
    begin += open.size();
    return text.substr(begin, end - begin);
}

// The host's IPv4 addresses in the resolver's order, without repeats.
std::vector<uint32_t> hostAddresses() {
    char name[101] = {};
    // The last byte stays zero, so the name is terminated even if it fills the other 100.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &res) != 0) return {};
    std::vector<uint32_t> out;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        uint32_t a = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        // The first of equal addresses is kept, which also affects the one ApplyLocalAddress
        // takes: A, B, A becomes A, B, and B is used.
        for (uint32_t b : out) seen = seen || a == b;
        if (!seen) out.push_back(a);
    }
    ::freeaddrinfo(res);
    return out;
}

}  // namespace

// The remainder is not padded: a tick count of 120007 gives the word followed by 7.
std::string DefaultNick(unsigned tickMs) { return Ansi("친구") + std::to_string(tickMs % 10000); }

bool IsPrivateAddress(const unsigned char a[4]) {
    return (a[0] == 192 && a[1] == 168) || a[0] == 10 || (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1);
}

bool StartSession(LoginSession& session) {
    SessionHooks& hooks = *session.hooks();
    hooks.startLibraryUpdate();
    hooks.loadPlaylist();
    session.status.Present(welcomeCaption());
    session.status.ShowStatus(Ansi("Tavenora 시작중..."), "");
    // Returns only when the gate request is over, so the peer servers and the timers start after
    // it, whether or not the log-in requests succeeded.
    LoginSequence(session);
    hooks.listenUdp();
    hooks.startUploadServer();
    hooks.enableTimers(true);
    session.status.Hide();
    return true;
}

// The user id must be stored before LoadAccountInfo, which sends it, and the nick before
// InitLocalAddress, which copies it into the own peer record. The gate comes after that, because
// the address decides both the token sent and whether the network counts as private. The "login"
// command runs this again on a live session.
void LoginSequence(LoginSession& session) {
    session.hooks()->navigateHome(session.token);
    session.status.Present(welcomeCaption());
    session.status.ShowStatus(Ansi("서비스 초기화중..."), "");
    session.setUserId(ParseServiceReply(session.token));
    if (!LoadAccountInfo(session)) session.nick = session.userId();
    AuthorizeLocker(session);
    session.status.ShowStatus(Ansi("주소 초기화중..."), "");
    InitLocalAddress(session);
    session.status.ShowStatusFor(Ansi("주소 등록중..."), "", 1);
    GateRequest(session, "in");
    OnLoggedIn(session);
}

bool LoadAccountInfo(LoginSession& session) {
    const std::string body = HttpGetText(session.utilityUrl + "?action=nick&id=" + session.userId());
    if (body.empty()) return false;
    // The added newline lets the loop handle a last line that has none of its own. Lines with
    // other prefixes are skipped, and a reply without a NICK line leaves the nick as it was.
    const std::string text = body + "\n";
    size_t pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        const std::string line = text.substr(pos, nl - pos);
        if (line.rfind("NICK:", 0) == 0) {
            const std::string value = line.substr(5);
            session.nick = value.empty() ? DefaultNick(platform::tickMs()) : value;
        } else if (line.rfind("TIME:", 0) == 0) {
            // Fourteen digits right after the colon; anything after them (a "\r") is not read.
            // A value that is no date leaves both stored times as they were.
            if (auto t = ParseDateTime14(line.substr(5, 14)))
                session.setServerTime(*t, session.localClock());
        } else if (line.rfind("MON:", 0) == 0) {
            session.setMonitorUrl(line.substr(4));
        }
    }
    session.hooks()->redrawPlayerDisplay();
    return true;
}

// Each early return leaves lockerHost empty, so the next log-in asks again. Both unscrambled texts
// must contain the marker, but only the host is kept: "abc" followed by the marker is stored as
// "abc".
void AuthorizeLocker(LoginSession& session) {
    if (!session.lockerHost.empty()) return;
    const std::string reply = HttpGetText(service::ServiceEndpoints::Current().LockerAuthUrl());
    if (reply.empty()) return;
    auto authElement = element(reply, "authString");
    if (!authElement) return;
    auto hostElement = element(reply, "serviceHost");
    if (!hostElement) return;
    std::string auth = UnscrambleText(*authElement);
    std::string host = UnscrambleText(*hostElement);
    static const std::string marker = std::string("|") + service::kProductWord;
    const size_t a = auth.find(marker), h = host.find(marker);
    if (a == std::string::npos || h == std::string::npos) return;
    host.erase(h, marker.size());
    session.lockerHost = host;
}

void ApplyLocalAddress(LoginSession& session, const std::vector<uint32_t>& addresses) {
    if (addresses.empty()) return;
    const uint32_t last = addresses.back();
    unsigned char b[4];
    std::memcpy(b, &last, 4);
    PeerAddress address;
    address.Set(b[0], b[1], b[2], b[3], service::kUdpPort);
    session.ownPeer.SetAddress(address);
    session.ownPeer.SetFileCount(session.hooks()->numFilesSetting());  // clamped into 16 bits there
    session.ownPeer.SetName(session.nick);
    if (IsPrivateAddress(b)) session.privateNetwork = true;
}

void InitLocalAddress(LoginSession& session) {
    // Several peers on one machine each bind their own loopback address; that is their address.
    if (const uint32_t bound = platform::bindAddressIPv4(); bound != 0) {
        ApplyLocalAddress(session, {bound});
        return;
    }
    ApplyLocalAddress(session, hostAddresses());
}

std::string GateRequestUrl(const LoginSession& session, const std::string& command) {
    return EscapeSpaces(session.loginUrl + "?uid=" + session.token + "&pid=" +
                        EscapeUrlText(session.ownPeer.GetToken()) + "&com=" + command);
}

std::string GateCommand(const LoginSession& session, const std::string& requested) {
    if (!session.privateNetwork) return requested;
    if (requested == "ping" || requested == "out") return {};
    if (requested == "in" || requested == "alive") return "get";
    return requested;
}

// Waits for the reply on the calling thread, unlike KeepAlive, which takes the same steps with a
// worker in between.
void GateRequest(LoginSession& session, const std::string& requested) {
    const std::string command = GateCommand(session, requested);
    if (command.empty()) return;
    ApplyGateReply(session, command, HttpGetReply(GateRequestUrl(session, command)));
}

// Expects the command as sent, not as requested: an "alive" that went out as "get" refills the
// list but starts no greetings.
void ApplyGateReply(LoginSession& session, const std::string& command, const HttpReply& reply) {
    if (command == "in" || command == "alive" || command == "get") {
        // The old peers go before the reply is checked, so a failed request or an error page
        // leaves the list empty.
        session.peerList.Clear();
        const size_t tokens = reply.body.size() / 32;
        if (reply.ok() && isTokenRun(reply.body, tokens))
            session.peerList.AddTokens(reply.body, static_cast<int>(tokens));
        if (command != "get" && !session.privateNetwork) {
            // Greetings start at the last record, and only if the gate lists the own token. With
            // 25 peers the index becomes 24, and GreetingWalker passes 24 to 15, 14 to 5 and 4 to
            // 0 in three ticks.
            if (session.peerList.FindToken(session.ownPeer.GetToken()) >= 0)
                session.helloIndex = session.peerList.GetCount() - 1;
        }
    } else if (command == "out") {
        // Done whatever the reply was, so the list is empty even if the gate could not be reached.
        session.peerList.Clear();
    }
    session.hooks()->showUserCount(session.peerList.GetCount());
}

void OnLoggedIn(LoginSession& session) {
    SessionHooks& hooks = *session.hooks();
    // A repeated log-in skips these hooks but still runs the parked work below, which
    // RunMainCommand stored while nobody was logged in. Each parked item is cleared once handed
    // over, so the next log-in does not repeat it.
    if (!session.loggedIn) {
        hooks.setSearchEnabled(true);
        session.loggedIn = true;
        hooks.setTrayOnline(true);
    }
    if (session.parkedSearch) {
        hooks.runParkedSearch();
        session.parkedSearch = false;
    }
    if (session.parkedJump) {
        hooks.openParkedJump(session.parkedJumpUrl);
        session.parkedJump = false;
    }
    if (!session.parkedSong.empty()) {
        hooks.addJob("GETSONG", session.parkedSong, "", "");
        session.parkedSong.clear();
    }
    if (!session.parkedSongList.empty()) {
        session.status.ShowStatusFor(Ansi("곡정보 수집중..."), "", 1);
        hooks.importSongList(session.parkedSongList);
        session.parkedSongList.clear();
    }
}

void OnLoggedOut(LoginSession& session) {
    if (!session.loggedIn) return;
    SessionHooks& hooks = *session.hooks();
    hooks.setSearchEnabled(false);
    session.loggedIn = false;
    hooks.setTrayOnline(false);
}

}  // namespace tn
