// tn-host as a script drives it: results kept for later lines, event handlers, failing sinks
// and timed lines, on the poll loop and on Qt's alike; and, with --qt, windows: a host window,
// a window of an in-process server over it, what the screen shows, closes the window manager
// asks for, dropped files and a modal loop over the host's window.

#include "tools/testkit/ChildProcess.h"
#include "tools/testkit/TestKit.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using tn::testkit::TempDir;

// Registers two test servers in a fresh temporary store for each test, then runs whole scripts
// through the host and compares what it prints, line by line and in order. The same fixture serves
// two suites: one for the script language, run on the poll loop and partly on Qt's too, and one
// for windows, which needs a display. Order in the output is the main evidence, since lines run
// from events and timers print between those of the script itself.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with an
        // unregistered class.
        ASSERT_EQ(tn::testing::RunToEnd({TN_REGSVR_EXE, "/s", TN_COM_TEST_SERVER}, env), 0);
        ASSERT_EQ(tn::testing::RunToEnd({TN_REGSVR_EXE, "/s", TN_TEST_WINDOW_SERVER}, env), 0);
    }

    // Clears `lines` first, so one vector can serve several runs, and gives the host's exit
    // status.
    int host(const std::vector<std::string>& script, std::vector<std::string>& lines, bool qt)
    {
        std::string text;
        for (const auto& l : script)
            text += l + "\n";
        tn::testkit::writeFile(home / "script.txt", text);
        std::vector<std::string> argv{TN_HOST_EXE};
        if (qt)
            argv.push_back("--qt");
        argv.push_back((home / "script.txt").string());
        lines.clear();
        return tn::testing::RunToEnd(argv, env, &lines);
    }

    // Declared before `env`, whose initializer uses its path.
    TempDir home{"qthost"};
    std::vector<std::string> env{"TAVENORA_HOME=" + home.path().string(),
                                 "LSAN_OPTIONS=suppressions=" TN_LSAN_SUPPRESSIONS};
};

using HostScript = HostFixture;

TEST_F(HostScript, KeepsResultsRunsHandlersFailingSinksAndTimedLinesOnEitherLoop)
{
    // The delays are chosen for their order. The line due after 20 ms is given second but must run
    // first, and both timed lines must run before the event due after 150 ms, which the third wait
    // is waiting for.
    const std::vector<std::string> script{
        "create v TnTest.Object",
        "call v.Add 40, 2 -> n",
        "call v.Add $n, 1",
        "call v.Describe \"a -> b\" -> d",  // an arrow inside a text is text
        "call v.Describe $d",
        "get v.Status -> s",
        "call v.Not $s",
        "advise v",
        "on v.OnTick call v.Add $arg1, 100",
        "on v.OnTick put v.Name \"ticked\"",
        "call v.Fire 1",
        "get v.Name",
        // A second sink failing OnDone stops nothing before it; the caller gets its failure.
        "failsink v.OnDone 0x80004005 \"sink says no\"",
        "call v.Fire 0",
        "after 60 call v.Add 2, 2",
        "after 20 call v.Add 1, 1",
        "call v.FireLater 150",
        "wait v.OnDone 5",  // the two Fire raised
        "wait v.OnDone 5",
        "wait v.OnDone 5",
        "release v",
    };
    // Fire 1 raises OnTick with 1; both handlers run in the order they were added, the first
    // giving 1 + 100 = 101, before Fire prints its own line. Fire 1 and Fire 0 each raise OnDone
    // once, so two waits return at once and the third blocks, and the timed results 2 and 4 print
    // inside it. The failing sink stays connected, so "failed" follows the later OnDone as well.
    const std::vector<std::string> expected{
        "ok create v TnTest.Object",
        "ok v.Add hr=0x00000000 ret=42",
        "ok v.Add hr=0x00000000 ret=43",
        "ok v.Describe hr=0x00000000 ret=\"a -> b\"",
        "ok v.Describe hr=0x00000000 ret=\"a -> b\"",
        "ok v.Status hr=0x00000000 ret=1",
        "ok v.Not hr=0x00000000 ret=0",
        "ok advise v _ITestEvents",
        "ok on v.OnTick",
        "ok on v.OnTick",
        "event v.OnTick 1",
        "ok v.Add hr=0x00000000 ret=101",
        "ok v.Name hr=0x00000000",
        "event v.OnDone \"done\"",
        "ok v.Fire hr=0x00000000",
        "ok v.Name hr=0x00000000 ret=\"ticked\"",
        "ok failsink v.OnDone",
        "event v.OnDone \"done\"",
        "failed v.OnDone hr=0x80004005",
        "fail v.Fire hr=0x80004005 error=\"sink says no\"",
        "ok after 60",
        "ok after 20",
        "ok v.FireLater hr=0x00000000",
        "ok wait v.OnDone",
        "ok wait v.OnDone",
        "ok v.Add hr=0x00000000 ret=2",
        "ok v.Add hr=0x00000000 ret=4",
        "event v.OnDone \"later\"",
        "failed v.OnDone hr=0x80004005",
        "ok wait v.OnDone",
        "ok release v",
    };
    std::vector<std::string> lines;
    // Both loops are held to the same lines, so a difference in how they order events or timers
    // shows up here.
    for (bool qt : {false, true}) {
        SCOPED_TRACE(qt ? "--qt" : "poll");
        EXPECT_EQ(host(script, lines, qt), 0);
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(HostScript, BadLinesEndTheRunWhereverTheyRun)
{
    // `last` is the final line printed, which also proves that no later script line ran.
    struct Case {
        std::vector<std::string> script;
        int status;
        std::string last;
    };
    // When a handler's line is bad, its message prints first and the interrupted Fire still prints
    // its result, so "ok v.Fire" is last although the status is 2, and the Add after it does not
    // run. When a timed line fails during a wait, the wait ends without a line of its own, so the
    // failed create is last and gives 3.
    for (const Case& c : {
             Case{{"create v TnTest.Object", "call v.Add $nothing, 1"}, 2, "bad line: no value $nothing"},
             Case{{"create v TnTest.Object", "call v.Add 1, 1 -> 9x"}, 2, "bad line: -> NAME"},
             Case{{"create v TnTest.Object", "put v.Name \"x\" -> y"}, 2, "bad line: put NAME.Prop VALUE"},
             Case{{"create v TnTest.Object", "failsink v.OnDone 0 \"x\""}, 2,
                  "bad line: failsink NAME.Event HRESULT \"text\" (a failure code)"},
             Case{{"after x call v.Add 1, 1"}, 2, "bad line: after MS LINE"},
             Case{{"call $arg1.Add 1, 1"}, 2, "bad line: no object $arg1"},
             // From an event and from a timer: the run ends once the interrupted line returns.
             Case{{"create v TnTest.Object", "advise v", "on v.OnTick frobnicate", "call v.Fire 1", "call v.Add 1, 1"},
                  2, "ok v.Fire hr=0x00000000"},
             Case{{"create v TnTest.Object", "after 10 create x TnTest.Nothing", "advise v", "wait v.OnTick 10"}, 3,
                  "fail create x TnTest.Nothing hr=0x800401F3"},
             // A handler that raises its own event again is cut off.
             Case{{"create v TnTest.Object", "advise v", "on v.OnTick call v.Fire 1", "call v.Fire 1"}, 2,
                  "ok v.Fire hr=0x00000000"},
             // Window commands need the application.
             Case{{"state 1"}, 2, "bad line: state needs --qt"},
         }) {
        std::vector<std::string> lines;
        EXPECT_EQ(host(c.script, lines, false), c.status) << c.script.back();
        // Checked fatally because back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last) << c.script.back();
    }
    std::vector<std::string> lines;
    // The message must appear once only: as the nested calls unwind, no level may run its handler
    // again and repeat it.
    EXPECT_EQ(host({"create v TnTest.Object", "advise v", "on v.OnTick call v.Fire 1", "call v.Fire 1"}, lines, false), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "bad line: lines run from events nest deeper than 8"), 1);

    // A window server without an application says so.
    EXPECT_EQ(host({"create w TnTest.Window", "call w.Open 0, 0, 50, 50"}, lines, false), 0);
    // The failure belongs to the call, not to the run, so the exit status above is 0.
    EXPECT_EQ(lines.back(), "fail w.Open hr=0x800401F0");
}

// Under X (an Xvfb of its own, no window manager).
using HostWindows = HostFixture;

TEST_F(HostWindows, ShowsWhatTheScreenShowsClosesDropsAndRunsModal)
{
    // The blank in the second file's name makes quoting necessary in the drop line; the other
    // dropped path is given without quotes.
    const std::string shot = (home / "shot.png").string();
    const std::string a = (home / "a b.txt").string();
    std::vector<std::string> lines;
    // The positions are chosen to overlap. Client point 50,50 of the host window is screen point
    // 150,150, where the second window later has its corner, and its colour is read before that
    // window opens. Point 5,5 of the second window is screen point 155,155, still over the host
    // window.
    ASSERT_EQ(host({"hostwindow host 100 100 300 200",
                    "state $host",
                    "pixel $host 50 50",
                    "create w TnTest.Window",
                    "advise w",
                    "call w.Open 150, 150, 100, 80",
                    "get w.hWnd -> h",
                    "state $h",
                    "pixel $h 50 40",
                    "pixel $h 5 5",  // the corner cut away: the host window below
                    "screenshot $h \"" + shot + "\"",
                    "drop $h 30 40 \"" + a + "\" /tmp/c",
                    // A handler that keeps it open, then none.
                    "on w.OnQueryClose call $arg1.Cancel",
                    "sysclose $h",
                    "state $h",
                    "state 12345",
                    "create m TnTest.Window",
                    "call m.Open 120, 120, 60, 60",
                    "get m.hWnd -> mh",
                    "advise m",
                    "after 100 state $host",
                    "after 200 sysclose $mh",
                    "call m.RunModal $host",
                    "state $host",
                    "screenshot $h \"" + (home / "no" / "x.png").string() + "\"",
                    "release w"},
                   lines, true),
              0);
    // The 26 script lines print one line each, and seven more come from events, the handler and
    // the two timed lines. The checks below use fixed indexes, so a wrong count has to stop the
    // test here.
    ASSERT_EQ(lines.size(), 33u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ok hostwindow host");
    EXPECT_EQ(lines[1], "ok state $host visible=1 enabled=1 minimized=0 maximized=0 rect=100,100,300,200 title=\"host\"");
    ASSERT_EQ(lines[2].rfind("ok pixel $host 50 50 #", 0), 0u) << lines[2];
    // The last seven characters are the colour as #RRGGBB.
    const std::string hostColour = lines[2].substr(lines[2].size() - 7);
    // If the host window were red too, the check of the cut corner below would prove nothing.
    EXPECT_NE(hostColour, "#FF0000");
    EXPECT_EQ(lines[5], "ok w.Open hr=0x00000000");
    // The handle differs from run to run, so only the text before it is compared.
    EXPECT_EQ(lines[6].rfind("ok w.hWnd hr=0x00000000 ret=", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7], "ok state $h visible=1 enabled=1 minimized=0 maximized=0 rect=150,150,100,80 title=\"\"");
    EXPECT_EQ(lines[8], "ok pixel $h 50 40 #FF0000");
    EXPECT_EQ(lines[9], "ok pixel $h 5 5 " + hostColour);
    EXPECT_EQ(lines[10], "ok screenshot $h 100x80");
    // The event carries both paths joined by a bar, then the drop point, and prints before the
    // drop's own line.
    EXPECT_EQ(lines[11], "event w.OnDrop \"" + a + "|/tmp/c\" 30 40");
    EXPECT_EQ(lines[12], "ok drop $h 30 40 accepted=1");
    EXPECT_EQ(lines[13], "ok on w.OnQueryClose");
    // The event's argument is an object that the handler calls through $arg1. Its Cancel must be
    // seen before the close is decided, so accepted is 0 and the window is still visible
    // afterwards.
    EXPECT_EQ(lines[14], "event w.OnQueryClose object");
    EXPECT_EQ(lines[15], "ok $arg1.Cancel hr=0x00000000");
    EXPECT_EQ(lines[16], "ok sysclose $h accepted=0");
    EXPECT_EQ(lines[17].rfind("ok state $h visible=1 ", 0), 0u) << lines[17];
    // An unknown handle fails its line only; the script goes on.
    EXPECT_EQ(lines[18], "fail state 12345 no window");
    // The modal loop: the host window disabled while it runs, timed lines served inside it, a
    // close the window manager asks for ends it.
    EXPECT_EQ(lines[23], "ok after 100");
    EXPECT_EQ(lines[24], "ok after 200");
    // Printed by the line due after 100 ms, while RunModal has not yet returned; enabled=0 shows
    // the owner window is blocked.
    EXPECT_EQ(lines[25], "ok state $host visible=1 enabled=0 minimized=0 maximized=0 rect=100,100,300,200 title=\"host\"");
    // This window has no handler that cancels, so the query is followed by OnClose. The timed
    // sysclose prints its result before RunModal prints its own, because it runs inside that call.
    EXPECT_EQ(lines[26], "event m.OnQueryClose object");
    EXPECT_EQ(lines[27], "event m.OnClose");
    EXPECT_EQ(lines[28], "ok sysclose $mh accepted=1");
    EXPECT_EQ(lines[29], "ok m.RunModal hr=0x00000000");
    // The host window must be enabled again once the modal loop has ended.
    EXPECT_EQ(lines[30], "ok state $host visible=1 enabled=1 minimized=0 maximized=0 rect=100,100,300,200 title=\"host\"");
    EXPECT_EQ(lines[31], "fail screenshot $h cannot write " + (home / "no" / "x.png").string());
    // The host must report the missing directory and not create it.
    EXPECT_FALSE(std::filesystem::exists(home / "no"));
    EXPECT_EQ(lines[32], "ok release w");

    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The picture covers exactly the window's 100 by 80 area, so its pixels have the same
    // coordinates as the client points read above.
    EXPECT_EQ(image.size(), QSize(100, 80));
    // The mask drops the alpha byte, leaving only the colour to compare.
    EXPECT_EQ(image.pixel(50, 40) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(image.pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
