// The starter with the real main program: a current install whose program is the built
// `tavenora`, started by the check with token A against devservice; then, while it runs, a
// page hands it token B without starting a second copy.

#include "starter/tests/StarterFixture.h"

#include "devservice/DevService.h"
#include "setup/RunLog.h"
#include "shell/Utility.h"

#include <signal.h>

namespace tn::startertest {
namespace {

namespace fs = std::filesystem;
using com::BStr;
using com::S_OK;
using com::VARIANT_BOOL;

using E2eStarterMain = MainProgramTest;

TEST_F(E2eStarterMain, TheCheckStartsTheProgramAndAPageHandsTheRunningOneANewToken)
{
    // The install: the built program, listed by name only.
    fs::create_directories(installDir());
    fs::create_symlink(TAVENORA_EXE, installDir() / "tavenora");
    writeDescription("d.xml", "version='6.0'", "<anotherItems installInfo='main'><i name='tavenora'/></anotherItems>");
    setInstalled("6.0");

    InitTextScrambler();  // the tokens are scrambled texts
    const std::string tokenA = devservice::DevService::MintToken("usera");
    VARIANT_BOOL status = com::VARIANT_FALSE;
    ASSERT_EQ(S_OK, check->VersionCheck(u"Tavenora", scrambled("d.xml"), BStr(tokenA.begin(), tokenA.end()),
                                        u"tavenora", &status));
    EXPECT_EQ(1, int(status));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return logIns(tokenA) > 0; }, std::chrono::seconds(60)))
        << requestList();
    platform::HWND main = 0;
    ASSERT_TRUE(setuptest::WaitUntil(
        [&] { return (main = platform::FindWindow(starter::kMainFormClass, starter::kMainCaption)) != 0; },
        std::chrono::seconds(60)));
    const auto info = platform::GetWindowInfo(main);
    ASSERT_TRUE(info);

    VARIANT_BOOL running = com::VARIANT_FALSE;
    EXPECT_EQ(S_OK, check->IsExecuteTavenora(&running));
    EXPECT_EQ(-1, int(running));

    // A page's hand-off: no check and no second program, the running one logs in as B.
    setup::WriteLog(marker);
    const std::string tokenB = devservice::DevService::MintToken("userb");
    const std::string page = "http://www.tavenora.example/album?id=1";
    EXPECT_EQ(S_OK, check->SendToTavenora(u"jump", BStr(page.begin(), page.end()), BStr(tokenB.begin(), tokenB.end()),
                                          u"Tavenora", scrambled("d.xml"), u"tavenora"));
    EXPECT_GT(logIns(tokenB), 0u) << requestList();  // handled before the send returned
    EXPECT_TRUE(logSince().empty());
    EXPECT_EQ(main, platform::FindWindow(starter::kMainFormClass, starter::kMainCaption));
    EXPECT_TRUE(platform::IsWindowVisible(main));
    ASSERT_EQ(0, ::kill(info->pid, SIGTERM));
    EXPECT_TRUE(setuptest::WaitUntil([&] { return !platform::IsWindow(main); }, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace tn::startertest
