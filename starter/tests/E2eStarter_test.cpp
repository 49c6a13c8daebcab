// TNCheck as a page uses it: tn-regsvr registers libTNCheck.so, tn-host plays a page's
// script against devservice and the fake setup server, and unregistering gives the store
// back as it was.

#include "starter/tests/StarterFixture.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/WinBus.h"
#include "tools/testkit/ChildProcess.h"

#include <fstream>

namespace tn::startertest {
namespace {

namespace fs = std::filesystem;

// Drives the built programs as child processes instead of calling the class directly, so
// registration, loading and scripting take the road a page takes. The helpers differ in whether
// they pass extra environment entries, and the store is read from the test's own process.
class E2eStarter : public StarterTest {
protected:
    int run(const std::vector<std::string>& argv, std::vector<std::string>* lines = nullptr)
    {
        return runWith(argv, {}, lines);
    }
    // Returns the child's exit code, which the tests compare with 0. Output lines are wanted in
    // few places, so lines may be null.
    int runWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                std::vector<std::string>* lines)
    {
        return tn::testing::RunToEnd(argv, env, lines);
    }

    std::vector<std::string> host(const std::vector<std::string>& script)
    {
        return hostWith(script, {});
    }
    std::vector<std::string> hostWith(const std::vector<std::string>& script, const std::vector<std::string>& env)
    {
        return pageScript(script, env);
    }

    // Joins the raw hive files in a fixed order, so two dumps can be compared as plain text. A
    // hive that has no file yet adds nothing.
    std::string storeDump() const
    {
        std::string dump;
        for (const char* hive : {"HKCU.reg", "HKLM.reg"})
            if (fs::exists(home / "registry" / hive))
                dump += testkit::readFile(home.path() / "registry" / hive);
        return dump;
    }

    // An empty optional means the key or the value is missing, which keeps that apart from a value
    // that is present but empty. An empty name reads the key's default value.
    static std::optional<std::string> classesText(const std::string& key, const std::string& name)
    {
        auto& reg = platform::Registry::standard();
        platform::RegKey k;
        if (reg.openKey(platform::HKEY_CLASSES_ROOT, key, k) != platform::ERROR_SUCCESS)
            return std::nullopt;
        platform::RegValue v;
        if (reg.getValue(k, name, v) != platform::ERROR_SUCCESS)
            return std::nullopt;
        // Cuts the stored bytes at the first NUL, so the terminator does not spoil comparisons;
        // data without a NUL is taken whole.
        return std::string(v.data.begin(), std::find(v.data.begin(), v.data.end(), '\0'));
    }
};

TEST_F(E2eStarter, RegisteredThenScriptedByAPageThenUnregistered)
{
    registerFakeSetup();
    writeDescription("n.xml", "version='2.0'", "");
    // Taken after the fake setup program is registered, because its records are still there at the
    // end. The final comparison then covers what TNCheck's own registration adds and removes.
    const std::string before = storeDump();

    ASSERT_EQ(0, run({TN_REGSVR_EXE, "/s", TN_CHECK_LIBRARY}));
    const std::string clsid = "CLSID\\{C9C7DB48-5E0D-4CAD-AD34-ACDAB7A13A26}";
    EXPECT_EQ("CVersionCheck Object", classesText(clsid, ""));
    EXPECT_EQ(fs::absolute(TN_CHECK_LIBRARY).string(), classesText(clsid + "\\InprocServer32", ""));
    EXPECT_EQ("apartment", classesText(clsid + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("TNCheck.VersionCheck.1.18", classesText(clsid + "\\ProgID", ""));
    EXPECT_EQ("TNCheck.VersionCheck", classesText(clsid + "\\VersionIndependentProgID", ""));
    EXPECT_EQ("TNCheck.VersionCheck.1.18", classesText("TNCheck.VersionCheck\\CurVer", ""));
    EXPECT_EQ("TNCheck", classesText("TypeLib\\{AD30975B-88B2-4D81-8FC1-3E6258A0F6F3}\\1.0", ""));
    EXPECT_EQ("IVersionCheck", classesText("Interface\\{9FDB0A88-3196-4D4A-B031-4601BDBCF7FE}", ""));
    EXPECT_EQ("TNCheck", classesText("AppID", ""));
    // Compared as an optional, so these checks fail if the value is missing and not just if it
    // holds text.
    EXPECT_EQ("", classesText("AppID", "DLLSurrogate"));
    EXPECT_EQ("", classesText("AppID\\TNCheck_V01.DLL", "AppID"));

    // The address as the service scrambles it.
    std::vector<std::string> scrambledLines;
    // The devservice tool and the fixture's scrambled() must give the same text for the same
    // address. That ties the address the tests pass in process to the one the service would hand a
    // page.
    ASSERT_EQ(0, run({TN_DEVSERVICE_EXE, "--scramble-url", url("n.xml")}, &scrambledLines));
    ASSERT_EQ(1u, scrambledLines.size());
    const com::BStr address = scrambled("n.xml");
    EXPECT_EQ(std::string(address.begin(), address.end()), scrambledLines[0]);
    const std::string quoted = "\"" + scrambledLines[0] + "\"";
    // The calls run in one host on one object. The second check has an empty address and fails,
    // and the last call has a null login key while no main window exists, so handOff refuses it
    // before it starts a check.
    const auto lines = host({
        "create v TNCheck.VersionCheck",
        "call v.GetTNStarterVer",
        "call v.VersionCheck \"Tavenora\", " + quoted + ", \"tokenA\", \"tavenora\"",
        "call v.VersionCheck \"mobile\", \"\", \"tokenA\", \"tavenora\"",
        "call v.IsExecuteTavenora",
        "call v.P2pDownload \"q\"",
        "call v.SendToTavenora \"jump\", \"x\", nullstr, \"Tavenora\", \"\", \"tavenora\"",
        "release v",
    });
    // The answers pair with the script lines in order. The failed check reports E_FAIL,
    // 0x80004005, and the refused hand-off shows as 0xFFFFFFFF. P2pDownload succeeds although no
    // window takes the query.
    EXPECT_EQ((std::vector<std::string>{
                  "ok create v TNCheck.VersionCheck",
                  "ok v.GetTNStarterVer hr=0x00000000 ret=\"1,0,0,18\"",
                  "ok v.VersionCheck hr=0x00000000 ret=1",
                  "fail v.VersionCheck hr=0x80004005",
                  "ok v.IsExecuteTavenora hr=0x00000000 ret=0",
                  "ok v.P2pDownload hr=0x00000000",
                  "fail v.SendToTavenora hr=0xFFFFFFFF",
                  "ok release v",
              }),
              lines);
    // One entry for the whole script shows that neither the failed check nor the refused hand-off
    // reached the setup program. The address arrives unscrambled, and the program name comes
    // before the token, unlike in the page's call.
    EXPECT_EQ((std::vector<std::string>{"StartSetup|Tavenora|" + url("n.xml") + "|tavenora|tokenA"}), setupCalls());
    // The host's own run log went with its report of the failed load.
    ASSERT_EQ((std::vector<std::string>{"ffffffff"}), reportCodes());
    const std::string log = service.errorReports().reports()[0].field("LOGCONTENT").value_or("");
    EXPECT_NE(std::string::npos, log.find("XML Pasing Failed"));

    ASSERT_EQ(0, run({TN_REGSVR_EXE, "/s", "/u", TN_CHECK_LIBRARY}));
    // A whole-text match, so a leftover key or value of TNCheck's registration fails here.
    EXPECT_EQ(before, storeDump());
}

// Plays the same script twice: the first run has to install, the second finds the product current.
// The environment goes to the host as well as to the registration, so that the question raised
// during the page's check is answered and logged.
TEST_F(E2eStarter, APageHasTheSetupProgramInstallThenStartsTheInstalledProgram)
{
    // The real setup program, registered as its switch does it (elevation allowed), and TNCheck.
    const std::vector<std::string> env{"TAVENORA_PROMPT_ANSWERS=prompt=ok",
                                       "TAVENORA_PROMPT_LOG=" + (home / "prompts").string(),
                                       "QT_QPA_PLATFORM=offscreen"};
    ASSERT_EQ(0, runWith({TN_SETUP_EXE, "-RegServer"}, env, nullptr));
    ASSERT_EQ(0, run({TN_REGSVR_EXE, "/s", TN_CHECK_LIBRARY}));
    // The program entry carries mode 0755 because it is started after unpacking. The text v1 is
    // two bytes long, matching the size='2' that the description gives for data.txt.
    ASSERT_TRUE(setuptest::WriteZip(files / "main.zip",
                                    {{"tnstarter-e2eprog", setuptest::FileBytes(setuptest::TestProgram()), 0755},
                                     {"data.txt", "v1"}}));
    // The name main links the item list to the archive's address in installInfos. The items are
    // listed under StarterE2e while the archive holds bare names, so the folder comes from the
    // description.
    std::ofstream(files / "setup.xml")
        << "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<setup setupName='StarterE2e' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' "
           "regPath='SOFTWARE\\StarterE2e' productName='Starter E2E' version='1.0'>"
           "<anotherItems installInfo='main'><i name='StarterE2e\\tnstarter-e2eprog'/>"
           "<i name='StarterE2e\\data.txt' size='2'/></anotherItems>"
           "<installInfos><p name='main' pos='" << url("main.zip") << "'/></installInfos></setup>";
    const com::BStr address = scrambled("setup.xml");
    // The token contains a space on purpose: it has to pass through the script, the check and the
    // start as one argument.
    const std::string call = "call v.VersionCheck \"StarterE2e\", \"" + std::string(address.begin(), address.end()) +
                             "\", \"TOKEN A\", \"tnstarter-e2eprog\"";

    // Not installed: the setup program, created through the elevation moniker, installs and
    // starts the program with the token; it reports success once released.
    EXPECT_EQ((std::vector<std::string>{"ok create v TNCheck.VersionCheck", "ok v.VersionCheck hr=0x00000000 ret=1",
                                        "ok release v"}),
              hostWith({"create v TNCheck.VersionCheck", call, "release v"}, env));
    const fs::path program = installDir() / "StarterE2e" / "tnstarter-e2eprog";
    // The marker beside the program shows that it ran. The program runs apart from the page's
    // host, so the host's end does not mean the marker is there yet, hence the wait.
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(program.string() + ".started"); }));
    EXPECT_EQ("TOKEN A\n", testkit::readFile(program.string() + ".started"));
    EXPECT_EQ("v1", testkit::readFile(installDir() / "StarterE2e" / "data.txt"));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !reportCodes().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ((std::vector<std::string>{"11111111"}), reportCodes());
    const auto prompts = setuptest::ReadPromptLog(home / "prompts");
    // Exactly one question was asked, and the same count is expected again after the second check.
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ("prompt", prompts[0].id);

    // Installed and current: the check starts the program itself, with no setup run.
    fs::remove(program.string() + ".started");
    // The marker was removed just before, so its return can only come from this second start.
    EXPECT_EQ((std::vector<std::string>{"ok create v TNCheck.VersionCheck", "ok v.VersionCheck hr=0x00000000 ret=1",
                                        "ok release v"}),
              hostWith({"create v TNCheck.VersionCheck", call, "release v"}, env));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(program.string() + ".started"); }));
    EXPECT_EQ("TOKEN A\n", testkit::readFile(program.string() + ".started"));
    // Both counts stay at one: the second check asked nothing and sent no further report.
    EXPECT_EQ(1u, setuptest::ReadPromptLog(home / "prompts").size());
    EXPECT_EQ(1u, reportCodes().size());
    EXPECT_EQ(0, run({TN_REGSVR_EXE, "/s", "/u", TN_CHECK_LIBRARY}));
    EXPECT_EQ(0, runWith({TN_SETUP_EXE, "-UnregServer"}, env, nullptr));
}

// The user declines the install in the setup program's window (here the window manager's
// close of the question, which answers as its cancel button): the page's check fails at once
// and says why; nothing is installed and the setup program ends with its client.
TEST_F(E2eStarter, ADeclinedInstallEndsTheCheckAtOnce)
{
    // No prompt answers are scripted here, so the question really opens as a window and waits to
    // be closed.
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen"};
    ASSERT_EQ(0, runWith({TN_SETUP_EXE, "-RegServer"}, env, nullptr));
    ASSERT_EQ(0, run({TN_REGSVR_EXE, "/s", TN_CHECK_LIBRARY}));
    // This test writes no main.zip, as the install is declined before the archive is needed.
    std::ofstream(files / "setup.xml")
        << "<setup setupName='StarterE2e' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' "
           "regPath='SOFTWARE\\StarterE2e' version='1.0'><anotherItems installInfo='main'>"
           "<i name='StarterE2e\\prog'/></anotherItems><installInfos><p name='main' pos='"
        << url("main.zip") << "'/></installInfos></setup>";
    const com::BStr address = scrambled("setup.xml");
    // The host is driven line by line here, not through pageScript: VersionCheck does not answer
    // until the question is dealt with, so the test must act between sending the call and reading
    // its result.
    tn::testing::ChildProcess page;
    ASSERT_TRUE(page.start({TN_HOST_EXE, "--page-url", "http://www.tavenora.example/start"}, env));
    page.send("create v TNCheck.VersionCheck");
    EXPECT_EQ("ok create v TNCheck.VersionCheck", page.readLine());
    page.send("call v.VersionCheck \"StarterE2e\", \"" + std::string(address.begin(), address.end()) +
              "\", \"TOKEN\", \"prog\"");
    // The window is awaited until it is visible and not just found, since it can exist before it
    // is shown.
    platform::HWND question = 0;
    ASSERT_TRUE(setuptest::WaitUntil([&] {
        question = platform::FindWindow("#32770", "Tavenora Setup");
        return question && platform::IsWindowVisible(question);
    }));

    // Taken before the close is posted, so the measured time covers the whole way from the decline
    // to the answer line reaching the page.
    const auto declined = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::PostMessage(question, platform::WM_CLOSE));
    EXPECT_EQ("fail v.VersionCheck hr=0x80004005 error=\"사용자 설치 취소 버튼 클릭\"", page.readLine());
    const auto answered = std::chrono::steady_clock::now() - declined;
    // Without the decline reaching the check, the page waited out the setup's 60 s.
    EXPECT_LT(answered, std::chrono::seconds(10));
    RecordProperty("declined_answer_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()));
    page.send("release v");
    EXPECT_EQ("ok release v", page.readLine());
    // The end of its input lets the host finish by itself; the test then expects exit code 0
    // within 20 seconds.
    page.closeInput();
    EXPECT_EQ(0, page.wait(20000));

    // The product folder itself must be absent, so a decline that left an empty folder behind
    // would fail too.
    EXPECT_FALSE(fs::exists(installDir() / "StarterE2e"));
    // The check's report of the failed setup, then the setup program's own at its end.
    ASSERT_TRUE(setuptest::WaitUntil([&] { return reportCodes().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ((std::vector<std::string>{"ffffffff", "ffffffff"}), reportCodes());
    // Looked up after both reports are in, when the setup program is at its end and its window
    // must be gone.
    EXPECT_FALSE(platform::FindWindow("#32770", "Tavenora Setup"));
    EXPECT_EQ(0, run({TN_REGSVR_EXE, "/s", "/u", TN_CHECK_LIBRARY}));
    EXPECT_EQ(0, runWith({TN_SETUP_EXE, "-UnregServer"}, env, nullptr));
}

}  // namespace
}  // namespace tn::startertest
