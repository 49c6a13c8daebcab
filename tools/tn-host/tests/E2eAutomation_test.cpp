// tn-regsvr and tn-host as a user runs them: registering the test server library, a page's
// script calling each kind of member by name and receiving events, the same class as a local
// server killed in the middle of a call, and unregistering back to the store as it was.

#include "platform/Registry.h"
#include "tools/testkit/TestKit.h"
#include "tools/testkit/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using tn::testing::ChildProcess;
using tn::testkit::TempDir;

// Runs the register tool and the host as child processes against a store in a temporary home
// directory and compares exit statuses and printed lines exactly. The home path reaches the
// children through `env` and this process through `homeEnv`, so settings written here and keys
// written by the tools land in one store. The members after `home` are built from its path, so
// `home` has to stay declared first. The single test is one sequence: registration comes before
// any create by name, and unregistering comes before the two store dumps are compared.
class E2eAutomation : public ::testing::Test {
protected:
    TempDir home{"automation"};
    tn::testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
    std::string holdFile = (home / "held").string();
    std::vector<std::string> env{"TAVENORA_HOME=" + home.path().string(), "TN_TEST_HOLD_FILE=" + holdFile};

    // Gives the child's exit status; without `lines` the output is not collected.
    int run(const std::vector<std::string>& argv, std::vector<std::string>* lines = nullptr)
    {
        return tn::testing::RunToEnd(argv, env, lines);
    }

    // Writes the script to a file and passes its path, so the whole run is over before anything is
    // checked. An empty `pageUrl` leaves the option out, and the object then gets no page address.
    int host(const std::vector<std::string>& script, std::vector<std::string>& lines, const std::string& pageUrl = {})
    {
        std::string text;
        for (const auto& l : script)
            text += l + "\n";
        tn::testkit::writeFile(home / "script.txt", text);
        std::vector<std::string> argv{TN_HOST_EXE};
        if (!pageUrl.empty())
            argv.insert(argv.end(), {"--page-url", pageUrl});
        argv.push_back((home / "script.txt").string());
        return run(argv, &lines);
    }

    std::string storeDump() const { return tn::testkit::registryDump(home / "registry"); }
};

TEST_F(E2eAutomation, RegistersDrivesAndUnregistersTheTestServer)
{
    // The user's own settings, which must come out of it untouched.
    tn::platform::RegKey key;
    // Opened in this process, yet it is the children's store, because `homeEnv` is set before the
    // test body runs.
    auto& reg = tn::platform::Registry::standard();
    ASSERT_EQ(reg.createKey(tn::platform::HKEY_CURRENT_USER, "Software\\TAVENORA", key), 0);
    ASSERT_EQ(reg.setString(key, "DownloadFolder", "/home/user/Music"), 0);
    ASSERT_EQ(reg.createKey(tn::platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA", key), 0);
    ASSERT_EQ(reg.setString(key, "VERSION", "6.0.0.1"), 0);
    // Taken after the user's settings are written and before registration, so the comparison at
    // the end catches both leftovers and lost settings.
    const std::string before = storeDump();

    ASSERT_EQ(run({TN_REGSVR_EXE, "/s", TN_COM_TEST_SERVER}), 0);

    std::vector<std::string> lines;
    // Describe is called in three spellings because member names are matched without regard to
    // case. The failing calls near the end do not stop the run, so the exit status is still 0.
    EXPECT_EQ(host({"# a page's script",
                    "create v TnTest.Object",
                    "call v.Describe nullstr",
                    "call v.describe \"\"",
                    "call v.DESCRIBE \"글자\"",
                    "call v.Add 40, 2",
                    "call v.Not true",
                    "get v.Status",
                    "put v.Name \"이름\"",
                    "get v.Name",
                    "call v.Optional 1.5",
                    "advise v",
                    "call v.Fire 2",
                    "call v.FireLater 10",
                    "wait v.OnDone 20",
                    "wait v.OnDone 20",
                    "call v.Fail \"실패 사유\"",
                    "call v.Add \"x\", 1",
                    "call v.Nothing",
                    "release v"},
                   lines),
              0);
    // Events print while the call that raises them is still running, so both ticks and "done" come
    // before the line of Fire. That OnDone is already counted, so the first wait returns at once;
    // the second one blocks until FireLater raises "later". In the failed Add, arg=1 is the first
    // argument "x": automation numbers arguments from the last one, so of two the first is 1.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ok create v TnTest.Object",
                         "ok v.Describe hr=0x00000000 ret=\"null\"",
                         "ok v.describe hr=0x00000000 ret=\"empty\"",
                         "ok v.DESCRIBE hr=0x00000000 ret=\"글자\"",
                         "ok v.Add hr=0x00000000 ret=42",
                         "ok v.Not hr=0x00000000 ret=0",
                         "ok v.Status hr=0x00000000 ret=1",
                         "ok v.Name hr=0x00000000",
                         "ok v.Name hr=0x00000000 ret=\"이름\"",
                         "ok v.Optional hr=0x00000000 ret=\"R8,missing\"",
                         "ok advise v _ITestEvents",
                         "event v.OnTick 1",
                         "event v.OnTick 2",
                         "event v.OnDone \"done\"",
                         "ok v.Fire hr=0x00000000",
                         "ok v.FireLater hr=0x00000000",
                         "ok wait v.OnDone",
                         "event v.OnDone \"later\"",
                         "ok wait v.OnDone",
                         "fail v.Fail hr=0xFFFFFFFD error=\"실패 사유\"",
                         "fail v.Add hr=0x80020005 arg=1",
                         "fail v.Nothing hr=0x80020006",
                         "ok release v",
                     }));

    // As a page: the object's site gives the page's address.
    lines.clear();
    EXPECT_EQ(host({"create p {3F6A2C10-8B1E-4D57-9A43-0C5E7B21D901}", "get p.PageURL"}, lines,
                   "http://www.example.com/page"),
              0);
    EXPECT_EQ(lines, (std::vector<std::string>{"ok create p {3F6A2C10-8B1E-4D57-9A43-0C5E7B21D901}",
                                               "ok p.PageURL hr=0x00000000 ret=\"http://www.example.com/page\""}));

    // What ends a run early.
    lines.clear();
    // Blanks separate arguments as well as commas do, so the first Add is good. The unknown
    // command being the last line printed shows that the Add after it never ran.
    EXPECT_EQ(host({"create v TnTest.Object", "call v.Add 1 2", "frobnicate", "call v.Add 1, 1"}, lines), 2);
    EXPECT_EQ(lines.back(), "bad line: unknown command frobnicate");
    lines.clear();
    // The whole output is compared, so the second create, which would succeed, is shown not to
    // run.
    EXPECT_EQ(host({"create x TnTest.Nothing", "create v TnTest.Object"}, lines), 3);
    EXPECT_EQ(lines, std::vector<std::string>{"fail create x TnTest.Nothing hr=0x800401F3"});
    lines.clear();
    // Nothing raises OnTick here, so the wait runs out after 0.2 seconds.
    EXPECT_EQ(host({"create v TnTest.Object", "advise v", "wait v.OnTick 0.2"}, lines), 4);
    EXPECT_EQ(lines.back(), "timeout wait v.OnTick");

    // The local server class, created by ProgID and through the elevation moniker, then
    // killed while it works on a call.
    ChildProcess live;
    // Without a script argument the host reads its standard input, so the test can act between one
    // line and the next.
    ASSERT_TRUE(live.start({TN_HOST_EXE}, env));
    // Sends a line and takes one line back, so it suits only commands that print exactly one. If
    // no line comes, the placeholder makes the comparison fail with readable text.
    auto ask = [&](const std::string& line) {
        live.send(line);
        return live.readLine().value_or("<nothing>");
    };
    EXPECT_EQ(ask("create s TnTest.LocalObject"), "ok create s TnTest.LocalObject");
    const std::string pidLine = ask("get s.Pid");
    ASSERT_EQ(pidLine.rfind("ok s.Pid hr=0x00000000 ret=", 0), 0u) << pidLine;
    // The number after "ret=" is the server's process id, needed for the kill below.
    const pid_t server = std::stoi(pidLine.substr(pidLine.find("ret=") + 4));
    EXPECT_EQ(ask("create m Elevation:Administrator!new:{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}"),
              "ok create m Elevation:Administrator!new:{3F6A2C10-8B1E-4D57-9A43-0C5E7B21D902}");
    // Swaps the one-letter object name at index 3, so the expected line is "ok m.Pid" with the
    // same process id: both objects must live in one server process.
    EXPECT_EQ(ask("get m.Pid"), pidLine.substr(0, 3) + "m" + pidLine.substr(4));
    EXPECT_EQ(ask("release m"), "ok release m");
    EXPECT_EQ(ask("advise s"), "fail advise s hr=0x80004002");  // events do not cross processes

    // Sent without reading a reply, since the answer comes only once the server is killed.
    live.send("call s.Hold nullstr");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The file appearing shows the server is inside the call; killing it earlier would not test a
    // call cut off midway.
    while (!std::filesystem::exists(holdFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(holdFile));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    // A call cut off in progress and a call made to a server already gone give different errors.
    // Releasing the object still works after that.
    EXPECT_EQ(live.readLine().value_or("<nothing>"), "fail s.Hold hr=0x800706BE");
    EXPECT_EQ(ask("call s.Add 1, 2"), "fail s.Add hr=0x800706BA");
    EXPECT_EQ(ask("release s"), "ok release s");
    // End of input ends the run normally, and the failed calls leave the status at 0.
    live.closeInput();
    EXPECT_EQ(live.wait(30000), 0);

    ASSERT_EQ(run({TN_REGSVR_EXE, "/s", "/U", TN_COM_TEST_SERVER}), 0);
    EXPECT_EQ(storeDump(), before);

    // A library that cannot be loaded, one without entry points and a missing argument each have
    // their own exit status.
    EXPECT_EQ(run({TN_REGSVR_EXE, "/s", (home / "missing.so").string()}), 3);
    EXPECT_EQ(run({TN_REGSVR_EXE, "/s", TN_COM_LIBRARY}), 4);  // no entry points
    EXPECT_EQ(run({TN_REGSVR_EXE}), 1);
}

}  // namespace
