#pragma once
// The state of the logged-in session, and the program's status pop-up.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/PeerList.h"
#include "shell/ServiceClock.h"
#include "shell/SessionHooks.h"

namespace tn {

// The status pop-up's texts and its hide countdown. The window itself is a StatusView.
class StatusPopup {
public:
    // The quit dialog's flag: while it is set the pop-up stays silent.
    std::function<bool()> quitPending;

    void setView(StatusView* view) { view_ = view; }
    StatusView* view() const { return view_; }

    void ShowStatus(const std::string& message, const std::string& title);
    // ShowStatus, then hide once `ticks` whole timer ticks have passed.
    void ShowStatusFor(const std::string& message, const std::string& title, int ticks);
    // The 1000 ms timer.
    void TimerTick();
    void Hide();
    // Caption and centring, for the log-in and log-out steps.
    void Present(const std::string& caption);
    // Sets both lines and shows the pop-up even while quitting (the log-out's farewell).
    void ShowAlways(const std::string& message, const std::string& title);

    const std::string& message() const { return message_; }
    const std::string& title() const { return title_; }
    bool visible() const { return visible_; }
    int hideCountdown() const { return hideCountdown_; }

private:
    StatusView* view_ = nullptr;
    std::string message_;
    std::string title_;
    bool visible_ = false;
    int hideCountdown_ = 0;
};

// What the background job thread needs of the session, copied under the session's lock.
struct SessionSnapshot {
    std::string userId;
    std::string processUrl;
    std::string monitorUrl;
    DateTime serverTimeAtLogin = 0;
    DateTime localTimeAtLogin = 0;

    DateTime ServerNow(DateTime localNow) const { return serverTimeAtLogin + (localNow - localTimeAtLogin); }
};

// The value of "?val=" in the service's process and monitor requests: the service's time as
// "yyyymmddhhnnss", "|", the product word, "|" and `tail`, scrambled and percent-encoded.
std::string ScrambledQuery(DateTime serverNow, std::string_view tail);

class LoginSession {
public:
    static constexpr int kPeerCapacity = 50000;

    LoginSession();
    LoginSession(const LoginSession&) = delete;
    LoginSession& operator=(const LoginSession&) = delete;

    // ---- fields the job thread also reads: always through these (locked) accessors
    std::string userId() const;
    void setUserId(const std::string& id);
    std::string processUrl() const;
    void setProcessUrl(const std::string& url);
    std::string monitorUrl() const;
    void setMonitorUrl(const std::string& url);
    DateTime serverTimeAtLogin() const;
    DateTime localTimeAtLogin() const;
    void setServerTime(DateTime serverTime, DateTime localTime);
    SessionSnapshot snapshot() const;

    // The service's time: the server time at log-in plus the local time passed since.
    DateTime ServerNow() const;
    // The local clock; tests replace it.
    std::function<DateTime()> localClock = LocalNow;

    // ---- user-interface thread only
    std::string nick;
    bool loggedIn = false;
    bool parkedJump = false;
    bool parkedSearch = false;
    std::string parkedJumpUrl;
    const std::string version = "6.42";
    std::string configUrl;
    std::string utilityUrl;
    int aliveInterval = 1800;  // seconds
    std::string loginUrl;
    int pingInterval = 1200;  // seconds
    std::string token;
    PeerRecord ownPeer;
    CPIDList peerList;
    int helloIndex = -1;
    bool privateNetwork = false;
    std::string lockerHost;
    std::string parkedSong;
    std::string parkedSongList;

    StatusPopup status;
    SessionHooks* hooks() const { return hooks_; }
    void setHooks(SessionHooks* hooks) { hooks_ = hooks ? hooks : &noHooks_; }

private:
    mutable std::mutex mutex_;
    std::string userId_;
    std::string processUrl_;
    std::string monitorUrl_;
    DateTime serverTimeAtLogin_ = 0;
    DateTime localTimeAtLogin_ = 0;

    SessionHooks noHooks_;
    SessionHooks* hooks_ = &noHooks_;
};

}  // namespace tn
