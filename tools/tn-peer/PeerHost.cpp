#include "tools/tn-peer/PeerHost.h"

#include <unistd.h>

#include "platform/Text.h"
#include "shell/AnsiText.h"
#include "shell/LoginSequence.h"
#include "shell/Logout.h"
#include "shell/ServiceConfig.h"
#include "shell/Utility.h"

namespace tn::peer {

namespace {

std::string utf8(const std::string& cp949) { return platform::cp949ToUtf8(cp949).value_or(cp949); }

constexpr size_t kMaxCommandLine = 4096;

}  // namespace

PeerHost::PeerHost(PeerOptions options, std::FILE* out) : options_(std::move(options)), out_(out) {
    session_.setHooks(this);
    session_.status.setView(this);
    if (!options_.configUrl.empty()) session_.configUrl = options_.configUrl;
    if (options_.aliveInterval > 0) session_.aliveInterval = options_.aliveInterval;
    if (options_.pingInterval > 0) session_.pingInterval = options_.pingInterval;
}

PeerHost::~PeerHost() = default;

void PeerHost::setTexts(const std::string& message, const std::string& title) {
    std::fprintf(stderr, "status: %s [%s]\n", utf8(message).c_str(), utf8(title).c_str());
}

bool PeerHost::Start() {
    session_.token = options_.token;
    session_.setUserId(ParseServiceReply(options_.token));
    if (!LoadServiceConfig(session_)) {
        // As the program does: tell the user, then quit through the log-out.
        std::fprintf(stderr, "tn-peer: %s\n", utf8(Ansi("서버 접속 불가")).c_str());
        Finish();
        return false;
    }
    return StartSession(session_);
}

int PeerHost::Run(int inFd, int stopFd) {
    loop_.addReadWatch(inFd, [this, inFd] { ReadInput(inFd); });
    if (stopFd >= 0)
        loop_.addReadWatch(stopFd, [this] {
            Finish();
            loop_.quit();
        });
    loop_.addTimer(options_.timerMs, true, [this] { Tick(); });
    std::fprintf(out_, "ready %d\n.\n", session_.peerList.GetCount());
    std::fflush(out_);
    loop_.run();
    Finish();
    return 0;
}

void PeerHost::ReadInput(int fd) {
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {  // end of input: the controller went away
        Finish();
        loop_.quit();
        return;
    }
    pending_.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Command(line)) {
            loop_.quit();
            return;
        }
    }
    if (pending_.size() > kMaxCommandLine) pending_.clear();
}

void PeerHost::Tick() {
    if (!timersOn_) return;
    keepAlive_.Tick(session_);
    // The status pop-up's own timer runs every second.
    ticks_ += options_.timerMs;
    if (ticks_ >= 1000) {
        ticks_ -= 1000;
        session_.status.TimerTick();
    }
}

void PeerHost::PrintPeers() {
    std::fprintf(out_, "%d\n", session_.peerList.GetCount());
    for (int i = 0; i < session_.peerList.GetCount(); ++i) {
        const PeerRecord* p = session_.peerList.GetItem(i);
        std::fprintf(out_, "%s %s %d %s\n", std::string(p->GetToken()).c_str(), p->GetAddress().ToText().c_str(),
                     p->GetFileCount(), utf8(p->GetName()).c_str());
    }
}

bool PeerHost::Command(const std::string& line) {
    bool keepRunning = true;
    if (line == "peers") {
        PrintPeers();
    } else if (line == "whoami") {
        std::fprintf(out_, "%s %s %s %s\n", session_.userId().c_str(), utf8(session_.nick).c_str(),
                     session_.ownPeer.GetAddress().ToText().c_str(), std::string(session_.ownPeer.GetToken()).c_str());
    } else if (line == "alive") {
        GateRequest(session_, "alive");
        PrintPeers();
    } else if (line == "ping") {
        GateRequest(session_, "ping");
    } else if (line == "logout") {
        Finish();
    } else if (line == "quit") {
        Finish();
        keepRunning = false;
    } else if (!line.empty()) {
        std::fprintf(out_, "error unknown command\n");
    }
    std::fprintf(out_, ".\n");
    std::fflush(out_);
    return keepRunning;
}

void PeerHost::Finish() {
    if (finished_) return;
    finished_ = true;
    Logout(session_);
}

}  // namespace tn::peer
