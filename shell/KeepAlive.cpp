#include "shell/KeepAlive.h"

#include "platform/Net.h"
#include "platform/Thread.h"
#include "shell/LoginSequence.h"
#include "shell/LoginSession.h"

namespace tn {

// What the worker and the UI thread share of one request.
struct KeepAlive::Request {
    CHTTPGet http;
    std::string command;
    HttpReply reply;     // written by the worker before it posts the reply step
    bool dropped = false;  // UI thread: Stop came first, the reply is not taken
};

KeepAlive::KeepAlive(platform::UiDispatcher* dispatcher)
    : dispatcher_(dispatcher ? dispatcher : &platform::UiDispatcher::instance()) {}

KeepAlive::~KeepAlive() { Stop(); }

void KeepAlive::Stop() {
    if (request_) {
        request_->dropped = true;
        request_->http.Cancel();
    }
    if (worker_.joinable()) worker_.join();
    request_.reset();
    busy_ = false;
}

void KeepAlive::restartClocks(int which) {
    const uint32_t now = platform::tickMs();
    pingClock_ = now;
    if (which == 2) aliveClock_ = now;
}

int KeepAlive::Tick(LoginSession& session) {
    if (busy_) return 0;
    const uint32_t now = platform::tickMs();
    if (!started_) {
        started_ = true;
        aliveClock_ = pingClock_ = now;
    }
    const uint32_t aliveElapsed = (now - aliveClock_) / 1000;
    const uint32_t pingElapsed = (now - pingClock_) / 1000;
    int which = 0;
    if (aliveElapsed >= static_cast<uint32_t>(session.aliveInterval))
        which = 2;
    else if (pingElapsed >= static_cast<uint32_t>(session.pingInterval))
        which = 1;
    if (which == 0) return 0;

    const std::string command = GateCommand(session, which == 2 ? "alive" : "ping");
    if (command.empty()) {
        restartClocks(which);
        return which;
    }
    // The previous request's thread has posted its reply; it ends at once.
    if (worker_.joinable()) worker_.join();
    auto request = std::make_shared<Request>();
    request->command = command;
    request->http.SetDeadline(deadlineMs);
    request_ = request;
    busy_ = true;
    LoginSession* s = &session;
    worker_ = std::thread([this, request, s, which, url = GateRequestUrl(session, command)] {
        request->reply = HttpGetReply(request->http, url);
        dispatcher_->post([this, request, s, which] {
            if (request->dropped) return;  // this object may be gone
            ApplyGateReply(*s, request->command, request->reply);
            restartClocks(which);
            busy_ = false;
        });
    });
    return which;
}

}  // namespace tn
