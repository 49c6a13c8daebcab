// The hand-off to the main program's stand-in of the window bus tests (tn_winbus_child):
// what each method sends, in which order and with which lengths, and what it does when the
// program does not run.

#include "starter/tests/StarterFixture.h"

#include <fstream>

namespace tn::startertest {
namespace {

namespace fs = std::filesystem;
using com::BStr;
using com::BStrArg;
using com::HRESULT;
using com::S_OK;
using com::VARIANT_BOOL;

class HandOffTest : public StarterTest {
protected:
    std::string login(std::string_view key) const
    {
        return Logged(100, starter::FormatMainCommand("login", key));
    }
};

TEST_F(HandOffTest, SendToTavenoraShowsTheWindowThenSendsLoginAndTheCommand)
{
    startMainProgram();
    const std::string page = "http://www.tavenora.example/album?id=7";
    EXPECT_EQ(S_OK, check->SendToTavenora(u"jump", BStr(page.begin(), page.end()), u"tokenB", u"Tavenora",
                                          u"unused", u"tavenora"));
    const std::string jump = starter::FormatMainCommand("jump", page);
    EXPECT_EQ(4u + page.size() + 17u, jump.size());
    EXPECT_EQ((std::vector<std::string>{"ready", "showmain 1", login("tokenB"), Logged(100, jump)}), mainLines());
    VARIANT_BOOL running = com::VARIANT_FALSE;
    EXPECT_EQ(S_OK, check->IsExecuteTavenora(&running));
    EXPECT_EQ(-1, int(running));
    // A present window: no check, no setup call.
    EXPECT_TRUE(setupCalls().empty());
    EXPECT_TRUE(logSince().empty());
}

TEST_F(HandOffTest, SendAlbumPageOnlyForTheServicesDomain)
{
    startMainProgram();
    const struct {
        const char* address;
        HRESULT hr;
    } cases[] = {
        {"http://www.tavenora.example/a", S_OK},
        {"http://WWW.TAVENORA.EXAMPLE:8080/b?c=d", S_OK},
        {"http://tavenora.example/a", starter::kNotServiceAddress},
        {"http://x.tavenora.example.evil.example/a", starter::kNotServiceAddress},
        {"not an address", starter::kNotServiceAddress},
        {"", starter::kNotServiceAddress},
    };
    std::vector<std::string> expected{"ready"};
    for (const auto& c : cases) {
        const std::string a = c.address;
        EXPECT_EQ(c.hr, check->SendAlbumPage(BStr(a.begin(), a.end()), u"k", u"Tavenora", u"", u"tavenora")) << a;
        if (c.hr == S_OK)
            expected.insert(expected.end(),
                            {"showmain 1", login("k"), Logged(100, starter::FormatMainCommand("jump", a))});
    }
    EXPECT_EQ(expected, mainLines());
}

TEST_F(HandOffTest, WithoutTheProgram)
{
    VARIANT_BOOL running = com::VARIANT_TRUE;
    EXPECT_EQ(S_OK, check->IsExecuteTavenora(&running));
    EXPECT_EQ(0, int(running));
    EXPECT_EQ(S_OK, check->P2pDownload(u"song=1"));

    // No login key: -1 and no check.
    EXPECT_EQ(starter::kNoLoginKey, check->SendToTavenora(u"jump", u"x", std::nullopt, u"Tavenora", u"", u"tavenora"));
    EXPECT_EQ(starter::kNoLoginKey,
              check->SendAlbumPage(u"http://www.tavenora.example/", std::nullopt, u"Tavenora", u"", u"tavenora"));
    EXPECT_TRUE(logSince().empty());
    // A check that fails: -3.
    EXPECT_EQ(starter::kCheckFailed, check->SendToTavenora(u"jump", u"x", u"k", u"Tavenora", u"bad", u"tavenora"));
    EXPECT_EQ(1, logCount("XML Pasing Failed"));
}

TEST_F(HandOffTest, AnEmptyKeyRunsTheCheckWhoseInstallStartsTheProgram)
{
    registerFakeSetup();
    // The fake install starts the main program's stand-in.
    std::ofstream(fake / "start") << TN_WINBUS_CHILD << "\n" << mainLog.string() << "\n";
    writeDescription("n.xml", "version='2.0'", "");
    const std::string page = "http://www.tavenora.example/p";
    EXPECT_EQ(S_OK, check->SendAlbumPage(BStr(page.begin(), page.end()), u"", u"Tavenora", scrambled("n.xml"),
                                         u"tavenora"));
    EXPECT_EQ((std::vector<std::string>{"StartSetup|Tavenora|" + url("n.xml") + "|tavenora|"}), setupCalls());
    EXPECT_EQ((std::vector<std::string>{"ready", "showmain 1", login(""),
                                        Logged(100, starter::FormatMainCommand("jump", page))}),
              mainLines());
}

TEST_F(HandOffTest, EmptyButPresentKeyIsSentEmpty)
{
    startMainProgram();
    EXPECT_EQ(S_OK, check->SendToTavenora(u"refresh", std::nullopt, u"", u"Tavenora", u"", u""));
    EXPECT_EQ((std::vector<std::string>{"ready", "showmain 1", login(""),
                                        Logged(100, starter::FormatMainCommand("refresh", ""))}),
              mainLines());
}

TEST_F(HandOffTest, P2pDownloadGoesToTheApplicationWindow)
{
    startMainProgram();
    EXPECT_EQ(S_OK, check->P2pDownload(u"song=1"));
    EXPECT_EQ((std::vector<std::string>{"ready", "app 1124 7"}), mainLines());
}

// The waits' own clock: every sleep moves it on at once, and the sleeps are counted.
class FakeWaitClock {
public:
    FakeWaitClock()
    {
        starter::SetHandOffClock({[this] { return now; },
                                  [this](std::chrono::milliseconds period) {
                                      now += period;
                                      ++sleeps;
                                  }});
    }
    ~FakeWaitClock() { starter::SetHandOffClock({}); }
    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    }

    const std::chrono::steady_clock::time_point start{};
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
};

// A main window that never shows after WM_SHOWMAIN is looked at every 10 ms for 5 s; then the
// commands go all the same.
TEST_F(HandOffTest, AWindowThatNeverShowsGetsTheCommandsAfterFiveSeconds)
{
    mainProgram.emplace();
    ASSERT_TRUE(mainProgram->spawn({TN_WINBUS_CHILD, mainLog.string(), "never-show"}));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !mainLines().empty(); }, std::chrono::seconds(30)));
    FakeWaitClock clock;
    EXPECT_EQ(S_OK, check->SendToTavenora(u"jump", u"http://www.tavenora.example/", u"k", u"Tavenora", u"", u""));
    EXPECT_EQ(clock.elapsed(), starter::kShowWait);
    EXPECT_EQ(clock.sleeps, int(starter::kShowWait / starter::kShowPoll));
    EXPECT_EQ((std::vector<std::string>{"ready", "showmain 1", login("k"),
                                        Logged(100, starter::FormatMainCommand("jump", "http://www.tavenora.example/"))}),
              mainLines());
}

// A check that succeeds but starts no program: the window is looked for every 50 ms for a
// minute, then the page hears -3 and nothing is sent.
TEST_F(HandOffTest, AProgramThatNeverComesFailsTheCheckAfterAMinute)
{
    registerFakeSetup();
    writeDescription("n.xml", "version='2.0'", "");
    FakeWaitClock clock;
    EXPECT_EQ(starter::kCheckFailed,
              check->SendToTavenora(u"jump", u"x", u"k", u"Tavenora", scrambled("n.xml"), u"tavenora"));
    EXPECT_EQ(clock.elapsed(), starter::kStartWait);
    EXPECT_EQ(clock.sleeps, int(starter::kStartWait / starter::kStartPoll));
    EXPECT_EQ(1u, setupCalls().size());
    EXPECT_TRUE(mainLines().empty());
}

TEST_F(HandOffTest, RunProgramHandsTheRunningProgramTheToken)
{
    startMainProgram();
    EXPECT_TRUE(check->RunProgram(u"tokenC"));
    EXPECT_EQ((std::vector<std::string>{"ready", "showmain 1", login("tokenC")}), mainLines());
    endMainProgram();
    // Neither a window nor a program path.
    EXPECT_FALSE(check->RunProgram(u"tokenC"));
}

}  // namespace
}  // namespace tn::startertest
