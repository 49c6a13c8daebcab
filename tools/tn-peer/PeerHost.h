#pragma once
// A headless peer: runs the log-in session the way the program's start-up does, without
// windows, and takes line commands on a stream (stdin for the tn-peer program).
//
// Commands, one per line; every reply ends with a line "." :
//   peers     "<count>" then one line per peer: "<token> <address> <files> <name>"
//   whoami    "<user id> <nick> <own address> <own token>"
//   alive     sends the keep-alive "alive" now, then answers like peers
//   ping      sends "ping" now
//   logout    logs out (gate "out", usage report); the host keeps running
//   quit      logs out when logged in, then ends

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/EventLoop.h"
#include "shell/KeepAlive.h"
#include "shell/LoginSession.h"

namespace tn::peer {

struct PeerOptions {
    std::string token;
    std::string configUrl;      // empty: the service's default
    int aliveInterval = 0;      // seconds; 0 keeps the session's default
    int pingInterval = 0;       // seconds; 0 keeps the session's default
    uint32_t timerMs = 500;     // the main window's timer
};

class PeerHost : private SessionHooks, private StatusView {
public:
    PeerHost(PeerOptions options, std::FILE* out);
    ~PeerHost() override;

    // Configuration and log-in. False (after the log-out) when the configuration could not
    // be loaded.
    bool Start();
    // Runs until "quit", end of input on inFd, or stopFd turning readable (a signalfd for
    // SIGTERM; -1 for none). Logs out before it returns. Returns the exit code.
    int Run(int inFd, int stopFd);

    // Handles one command line; false when the host should end.
    bool Command(const std::string& line);

    LoginSession& session() { return session_; }

private:
    void Tick();
    void PrintPeers();
    void Finish();
    void ReadInput(int fd);

    // SessionHooks: what a headless host has of the windows.
    void enableTimers(bool on) override { timersOn_ = on; }

    // StatusView: the pop-up's texts go to stderr.
    void setTexts(const std::string& message, const std::string& title) override;

    PeerOptions options_;
    std::FILE* out_;
    LoginSession session_;
    KeepAlive keepAlive_;
    platform::PollEventLoop loop_;
    std::string pending_;  // input not yet ended by a newline
    uint32_t ticks_ = 0;
    bool timersOn_ = false;
    bool finished_ = false;
};

}  // namespace tn::peer
