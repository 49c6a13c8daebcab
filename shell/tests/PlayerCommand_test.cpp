// What the program tells a running player and the browser, through the window bus and the
// registered browser command.

#include "shell/PlayerCommand.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/Registry.h"
#include "platform/WinBus.h"
#include "shell/AnsiText.h"
#include "tools/testkit/TestKit.h"

namespace tn {
namespace {

// The player is found by its window on the bus. With no such window the call reports false, and
// with one it delivers a single WM_COPYDATA before it returns, since the test reads the message
// straight afterwards.
TEST(PlayerCommand, DropFileSendsTheNativePathToTheRunningPlayer) {
    testkit::TempDir home("drop");
    testkit::ScopedEnv env("TAVENORA_HOME", home.path().string());
    platform::UiDispatcher::instance().bindCurrentThread();
    // Non-ASCII bytes, a space and a backslash in one path: all must arrive unchanged, with no
    // quoting or slash conversion.
    const std::string path = "/srv/" + Ansi("노래") + "/a b\\c.mp3";
    EXPECT_FALSE(PlayerDropFile(path));  // no player: nothing is sent

    std::vector<platform::BusMessage> got;
    std::vector<std::string> bytes;
    platform::BusWindow player("lumeo", "lumeo", [&](const platform::BusMessage& m) -> platform::LRESULT {
        got.push_back(m);
        // The payload is copied into a string of its own while the handler runs, so the check at
        // the end does not depend on how long the message's data stays valid.
        bytes.emplace_back(m.data);
        return 1;
    });
    ASSERT_NE(player.hwnd(), 0u);
    EXPECT_TRUE(PlayerDropFile(path));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, platform::WM_COPYDATA);
    // wParam carries the handle of the receiving window, not that of a sender.
    EXPECT_EQ(got[0].wParam, player.hwnd());
    EXPECT_EQ(got[0].dwData, 0u);
    EXPECT_EQ(bytes[0], ":d " + path);  // native, no NUL counted
}

TEST(PlayerCommand, BrowserGetsTheUrlAsOneArgumentBeforeTheCommandsOthers) {
    testkit::TempDir home("browser");
    testkit::ScopedEnv env("TAVENORA_HOME", home.path().string());
    const auto script = home.path() / "browser.sh";
    const auto out = home.path() / "args.txt";
    // The script writes each argument followed by "|", which makes the argument boundaries
    // visible. It fills a .part file and renames it at the end, so the waiting test cannot read a
    // half-written result.
    testkit::writeFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out.string() + ".part\"\necho >> \"" +
                                   out.string() + ".part\"\nmv \"" + out.string() + ".part\" \"" + out.string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    auto& reg = platform::Registry::standard();
    platform::RegKey key;
    ASSERT_EQ(reg.createKey(platform::HKEY_CURRENT_USER, "Software\\Classes\\http\\shell\\open\\command", key),
              platform::ERROR_SUCCESS);
    // The registered command has quotes around %1 and an option after it, so the test can see both
    // that the URL stays whole and that the rest of the command follows it.
    ASSERT_EQ(reg.setString(key, "", "\"" + script.string() + "\" \"%1\" --new-window"), platform::ERROR_SUCCESS);
    // The URL holds a space and double quotes, which would split or end the argument if it were
    // pasted into the command line before splitting.
    EXPECT_EQ(OpenUrlInBrowser("http://host/a b?x=\"1\"&y=2"), 0);
    EXPECT_EQ(testkit::waitForLine(out), "http://host/a b?x=\"1\"&y=2|--new-window|\n");

    // A registered program that does not exist has to show up as a nonzero result.
    ASSERT_EQ(reg.setString(key, "", home.path().string() + "/missing-browser %1"), platform::ERROR_SUCCESS);
    EXPECT_NE(OpenUrlInBrowser("http://host/"), 0);
}

}  // namespace
}  // namespace tn
