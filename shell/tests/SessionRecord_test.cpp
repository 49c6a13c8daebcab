/*
 * Pins down small pieces of the log-in session through their public calls: the fourteen-digit date
 * text, the server clock a log-in leaves behind, snapshots taken by one thread while another
 * writes, and a status popup. Clock, view and timer ticks are supplied by the tests, so nothing
 * waits for real seconds or opens a window.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/AnsiText.h"
#include "shell/LoginSession.h"
#include "shell/ServiceClock.h"

namespace tn {
namespace {

TEST(ServiceClock, FormatsAndParsesTheFourteenDigitForm) {
    // The number counts days from 30 December 1899, so one second is 1.0 / 86400; added to
    // 23:59:59 on 29 February 2024 it has to carry into March.
    EXPECT_EQ(FormatDateTime14(0), "18991230000000");
    const auto t = ParseDateTime14("20240229235959");
    ASSERT_TRUE(t);
    EXPECT_EQ(FormatDateTime14(*t), "20240229235959");
    EXPECT_EQ(FormatDateTime14(*t + 1.0 / 86400), "20240301000000");
    // In order: thirteen digits, 29 February of a common year, month 13, a letter in the last
    // place, fifteen digits.
    for (const char* bad : {"2023022912000", "20230229120000", "20231301000000", "2023010100006x", "202301010000000"})
        EXPECT_FALSE(ParseDateTime14(bad)) << bad;
}

TEST(LoginSession, ServerNowIsServerTimePlusLocalTimePassed) {
    LoginSession s;
    DateTime local = *ParseDateTime14("20260101120000");
    s.localClock = [&] { return local; };
    EXPECT_EQ(FormatDateTime14(s.ServerNow()), "20260101120000");  // no server time yet: the local clock
    s.setServerTime(*ParseDateTime14("20250615080000"), local);
    // Ninety seconds pass on the local clock only, yet the server time moves from 08:00:00 to
    // 08:01:30, whatever the distance between the two clocks.
    local += 90.0 / 86400;
    EXPECT_EQ(FormatDateTime14(s.ServerNow()), "20250615080130");
    EXPECT_EQ(s.version, "6.42");
    EXPECT_EQ(s.aliveInterval, 1800);
    EXPECT_EQ(s.pingInterval, 1200);
    EXPECT_EQ(s.helloIndex, -1);
    EXPECT_EQ(s.peerList.GetCapacity(), LoginSession::kPeerCapacity);
}

// The job thread reads the session while a new log-in rewrites it: a torn read is a fault.
TEST(LoginSession, JobThreadSnapshotsNeverTear) {
    LoginSession s;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Alternates between 64 zeros with the times (0, 0) and 64 ones with (1, 1), so a
        // half-finished write shows as a mixed text or an unequal pair.
        for (int i = 0; !stop; ++i) {
            const std::string tag = std::to_string(i % 2);
            s.setUserId(std::string(64, tag[0]));
            s.setProcessUrl(std::string(64, tag[0]));
            s.setServerTime(i % 2, i % 2);
        }
    });
    auto uniform = [](const std::string& t) { return t.find_first_not_of(t.substr(0, 1)) == std::string::npos; };
    for (int i = 0; i < 20000; ++i) {
        const SessionSnapshot snap = s.snapshot();
        ASSERT_TRUE(uniform(snap.userId)) << snap.userId;
        ASSERT_EQ(snap.serverTimeAtLogin, snap.localTimeAtLogin);  // the time pair changes together
    }
    stop = true;
    writer.join();
}

struct FakeView : StatusView {
    std::string message, title;
    bool visible = false;
    int shows = 0;
    void setTexts(const std::string& m, const std::string& t) override { message = m, title = t; }
    void setVisible(bool v) override {
        visible = v;
        // Adds 1 for true and 0 for false, so hiding leaves the count alone.
        shows += v;
    }
};

TEST(StatusPopup, CountdownHidesAndALaterPlainMessageRidesOnIt) {
    StatusPopup p;
    FakeView view;
    p.setView(&view);
    p.ShowStatusFor("first", "", 1);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.title, Ansi("Tavenora 상태"));
    p.ShowStatus("second", "T");
    EXPECT_EQ(view.message, "second");
    EXPECT_EQ(view.title, "T");
    EXPECT_EQ(view.shows, 1);  // already visible: not shown again
    // The countdown of 1 started by ShowStatusFor outlives the plain message, and it takes two
    // ticks to run out.
    p.TimerTick();
    EXPECT_TRUE(view.visible);
    p.TimerTick();
    EXPECT_FALSE(view.visible);  // hidden one to two seconds after it was shown
    p.TimerTick();
    EXPECT_FALSE(view.visible);
}

TEST(StatusPopup, SilentWhileQuitting) {
    StatusPopup p;
    FakeView view;
    p.setView(&view);
    bool quitting = false;
    p.quitPending = [&] { return quitting; };
    p.ShowStatus("before", "");
    quitting = true;
    p.ShowStatus("during", "");
    EXPECT_EQ(view.message, "before");
    EXPECT_EQ(p.message(), "before");
    p.ShowAlways("farewell", "bye");  // the log-out's own message still shows
    EXPECT_EQ(view.message, "farewell");
}

}  // namespace
}  // namespace tn
