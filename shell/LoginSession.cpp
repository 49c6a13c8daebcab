/*
 * Keeps the session's state and drives the status pop-up. The fields shared with the job thread
 * are copied in and out under one mutex, so no reader holds a reference into them, while the
 * pop-up does no locking. Service time is not fetched again but worked out from the pair of times
 * stored at log-in.
 */
#include "shell/LoginSession.h"

#include "shell/AnsiText.h"
#include "shell/ServiceConstants.h"
#include "shell/ServiceEndpoints.h"
#include "shell/Utility.h"

namespace tn {

std::string ScrambledQuery(DateTime serverNow, std::string_view tail) {
    std::string text = FormatDateTime14(serverNow) + "|" + service::kProductWord + "|";
    text += tail;
    return EscapeUrlText(ScrambleText(text));
}

void StatusPopup::ShowStatus(const std::string& message, const std::string& title) {
    // An unset quitPending counts as not quitting. While quitting, the old texts and visibility
    // stay as they are.
    if (quitPending && quitPending()) return;
    message_ = message;
    title_ = title.empty() ? Ansi("Tavenora 상태") : title;
    if (view_) view_->setTexts(message_, title_);
    if (!visible_) {
        visible_ = true;
        if (view_) view_->setVisible(true);
    }
}

void StatusPopup::ShowStatusFor(const std::string& message, const std::string& title, int ticks) {
    ShowStatus(message, title);
    // The first tick may come at once, so one extra is counted: for 1 tick the countdown starts at
    // 2, and the pop-up hides on the second tick, between one and two seconds later.
    hideCountdown_ = ticks + 1;
}

void StatusPopup::TimerTick() {
    if (hideCountdown_ <= 0) return;
    if (--hideCountdown_ == 0 && visible_) Hide();
}

void StatusPopup::Hide() {
    visible_ = false;
    if (view_) view_->setVisible(false);
}

void StatusPopup::Present(const std::string& caption) {
    if (!view_) return;
    view_->setCaption(caption);
    view_->centreOverMain();
}

void StatusPopup::ShowAlways(const std::string& message, const std::string& title) {
    message_ = message;
    title_ = title;
    visible_ = true;
    if (view_) {
        view_->setTexts(message_, title_);
        view_->setVisible(true);
    }
}

LoginSession::LoginSession()
    : configUrl(service::ServiceEndpoints::Current().ConfigUrl()),
      processUrl_(service::ServiceEndpoints::Current().DefaultProcessUrl()) {
    peerList.Allocate(kPeerCapacity);
    ownPeer.Clear();
}

std::string LoginSession::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

void LoginSession::setUserId(const std::string& id) {
    std::lock_guard lock(mutex_);
    userId_ = id;
}

std::string LoginSession::processUrl() const {
    std::lock_guard lock(mutex_);
    return processUrl_;
}

void LoginSession::setProcessUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    processUrl_ = url;
}

std::string LoginSession::monitorUrl() const {
    std::lock_guard lock(mutex_);
    return monitorUrl_;
}

void LoginSession::setMonitorUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    monitorUrl_ = url;
}

DateTime LoginSession::serverTimeAtLogin() const {
    std::lock_guard lock(mutex_);
    return serverTimeAtLogin_;
}

DateTime LoginSession::localTimeAtLogin() const {
    std::lock_guard lock(mutex_);
    return localTimeAtLogin_;
}

// Both times change under one lock, because a new server time paired with an old local one would
// shift ServerNow.
void LoginSession::setServerTime(DateTime serverTime, DateTime localTime) {
    std::lock_guard lock(mutex_);
    serverTimeAtLogin_ = serverTime;
    localTimeAtLogin_ = localTime;
}

// Takes the lock once for all five values, so they belong together. The mutex is not recursive:
// never call this or the accessors while holding it.
SessionSnapshot LoginSession::snapshot() const {
    std::lock_guard lock(mutex_);
    return {userId_, processUrl_, monitorUrl_, serverTimeAtLogin_, localTimeAtLogin_};
}

// If the service said 12:00 when the local clock said 11:58, a local 12:08 gives 12:10. Before any
// time is stored both are zero, and the result is the local clock.
DateTime LoginSession::ServerNow() const {
    return snapshot().ServerNow(localClock());
}

}  // namespace tn
