// End to end: TNSetup as a user and a client run it. Its switches (registering and
// unregistering leave the store as it was, a start without a switch reports ffffffff); then,
// registered, tn-host creates "TNSetup.TNInstall" and calls StartSetup on a devservice
// description: the server TNSetup installs with the scripted consent (store, files, links,
// PATH, firewall record), ends after the release and reports 11111111. StartSetup_Client
// answers at once and installs once the caller has ended; the stored UninstallString then
// removes the installation. With its windows: the progress window goes when the install ends
// and the server with its last client; a second client's install while one runs answers busy.

#include "platform/ProcScan.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/WinBus.h"
#include "setup/CTNInstall.h"
#include "setup/tests/SetupTestKit.h"
#include "tools/testkit/ChildProcess.h"
#include "tools/testkit/TestKit.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tn::setuptest {
namespace {

namespace fs = std::filesystem;

// Ended by file name when a test is over.
const std::string kStayProgram = PidName("tn-stay");
using platform::Registry;
using platform::RegKey;

// The uninstall ends the product's programs by file name wherever they run: this test's
// programs have names no other test runs.
class E2eSetupProgram : public SetupTest {
protected:
    platform::SpawnOptions options() const
    {
        platform::SpawnOptions o;
        // On top of the fixture's home and service addresses.
        o.env = {{"TAVENORA_PROMPT_ANSWERS", "prompt=ok,running=yes"},
                 {"TAVENORA_PROMPT_LOG", (home / "prompts").string()},
                 {"TN_TEST_UNREG_LOG", (home / "unreg.log").string()},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"PATH", RegsvrFolder().string() + ":" + std::getenv("PATH")}};
        o.stdoutPath = (home / "out.txt").string();
        o.appendOutput = true;
        return o;
    }
    std::optional<int> run(const std::vector<std::string>& argv)
    {
        platform::Process p;
        if (!p.spawn(argv, options()))
            return std::nullopt;
        return p.waitFor(120000);
    }
    // tn-host on a script; its output lines.
    std::vector<std::string> host(const std::vector<std::string>& script)
    {
        std::string text;
        for (const auto& l : script)
            text += l + "\n";
        testkit::writeFile(home / "script.txt", text);
        fs::remove(home / "out.txt");
        EXPECT_EQ(0, run({TN_HOST_EXE, (home / "script.txt").string()}));
        std::vector<std::string> lines;
        std::ifstream in(home / "out.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> reportCodes()
    {
        std::vector<std::string> codes;
        for (const auto& r : service.errorReports().reports())
            codes.push_back(r.field("ERRORCODE").value_or("?"));
        return codes;
    }
    void publish(const std::string& tag)
    {
        ASSERT_TRUE(WriteZip(files / "common.zip", {{"lib.so", FileBytes(TestLibrary()), 0755}}));
        ASSERT_TRUE(WriteZip(files / "main.zip", {{"tnsetup-e2eprog", FileBytes(TestProgram()), 0755},
                                                  {"extra.dat", "extra " + tag}}));
        std::ofstream(files / "setup.xml")
            << "<?xml version='1.0' encoding='UTF-8'?>\n"
               "<setup setupName='E2eSetup' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' "
               "regPath='SOFTWARE\\E2e' productName='E2E 제품' version='" << tag << "'>"
            << "<commonItems installInfo='common'><i name='Common\\lib.so' isRegistry='1'/></commonItems>"
               "<anotherItems installInfo='main'><i name='E2eSetup\\tnsetup-e2eprog' isRegistry='1' isFireWall='1'/>"
               "<i name='E2eSetup\\extra.dat' size='" << ("extra " + tag).size() << "'/></anotherItems>"
               "<installInfos><p name='common' pos='" << url("common.zip") << "'/><p name='main' pos='"
            << url("main.zip") << "'/></installInfos>"
               "<variableEnvironments><p basisPath='CSIDL_PROGRAM_FILES' path='Tavenora\\E2eSetup'/>"
               "</variableEnvironments>"
               "<icons><i name='E2E' lnkName='E2E.lnk' filePath='E2eSetup\\tnsetup-e2eprog' argument='-NoUpdate' "
               "bProgramMenu='1'/></icons></setup>";
    }
};

// TNSetup with its windows (offscreen) as a person would answer them, driven by tn-host line by
// line, and the setup windows seen on the window bus.
class E2eSetupWindows : public E2eSetupProgram {
protected:
    const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen"};

    void SetUp() override
    {
        ASSERT_EQ(0, run({TN_SETUP_EXE, "-RegServer"}));
        ASSERT_TRUE(WriteZip(files / "main.zip", {{kStayProgram, FileBytes(TestProgram()), 0755}}));
        std::ofstream(files / "stay.xml")
            << "<setup setupName='E2eStay' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' "
               "regPath='" << kRegPath << "' version='1'><anotherItems installInfo='main'>"
               "<i name='E2eStay\\" << kStayProgram << "'/></anotherItems><installInfos><p name='main' pos='"
            << url("main.zip") << "'/></installInfos></setup>";
    }
    void TearDown() override
    {
        // The program the install started goes on running until it is ended; so does a server
        // whose question a failed test left unanswered.
        if (const auto stay = setup::FindRunningProcess(kStayProgram))
            ::kill(stay->pid, SIGKILL);
        for (const pid_t server : servers())
            ::kill(server, SIGKILL);
    }
    std::string startSetup() const
    {
        return "call s.StartSetup \"E2E\", \"" + url("stay.xml") + "\", \"" + kStayProgram + "\", \"--stay\"";
    }
    // The setup program's servers of this home.
    std::vector<pid_t> servers() const
    {
        std::vector<pid_t> pids;
        for (const auto& p : platform::ScanProcesses()) {
            if (p.zombie || p.exeName != "TNSetup")
                continue;
            // A process that ends meanwhile reads as empty.
            std::string environment = FileBytes("/proc/" + std::to_string(p.pid) + "/environ");
            std::replace(environment.begin(), environment.end(), '\0', '\n');
            if (environment.find("\nTAVENORA_HOME=" + home.path().string() + "\n") != std::string::npos)
                pids.push_back(p.pid);
        }
        return pids;
    }
    // tn-send on the setup windows: 0 found (and visible), 1 not.
    int send(const std::string& verb)
    {
        return tn::testing::RunToEnd({TN_SEND_EXE, verb, "#32770", "Tavenora Setup"}, env);
    }
    bool promptShown()
    {
        return WaitUntil([&] {
            const platform::HWND window = platform::FindWindow("#32770", "Tavenora Setup");
            return window && platform::IsWindowVisible(window);
        });
    }
};

// After the install started the program, no setup window is up, and the server ends with its
// client, here one that dies without a call in flight; the started program runs on.
TEST_F(E2eSetupWindows, TheWindowGoesWithTheInstallAndTheServerWithItsClient)
{
    setInstalled("0");  // an update: no question
    tn::testing::ChildProcess client;
    ASSERT_TRUE(client.start({TN_HOST_EXE}, env));
    client.send("create s TNSetup.TNInstall");
    EXPECT_EQ("ok create s TNSetup.TNInstall", client.readLine());
    client.send(startSetup());
    EXPECT_EQ("ok s.StartSetup hr=0x00000000 ret=0", client.readLine());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(installDir() / "E2eStay" / (kStayProgram + ".started")); }));
    EXPECT_EQ(0, send("find"));
    EXPECT_EQ(1, send("visible"));
    ASSERT_EQ(1u, servers().size());

    client.signal(SIGKILL);
    client.wait(10000);
    EXPECT_TRUE(WaitUntil([&] { return servers().empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(setup::FindRunningProcess(kStayProgram));
    ASSERT_TRUE(WaitUntil([&] { return service.errorReports().reports().size() == 1; }));
    EXPECT_EQ((std::vector<std::string>{"11111111"}), reportCodes());
}

// Two clients of one server: while the first install asks its question, the second client's
// install answers busy at once and changes nothing; the first installs once answered.
TEST_F(E2eSetupWindows, TwoClientsRaceOneServer)
{
    tn::testing::ChildProcess first;
    ASSERT_TRUE(first.start({TN_HOST_EXE}, env));
    first.send("create s TNSetup.TNInstall");
    EXPECT_EQ("ok create s TNSetup.TNInstall", first.readLine());
    first.send(startSetup());
    ASSERT_TRUE(promptShown());

    std::vector<std::string> second;
    tn::testing::ChildProcess other;
    ASSERT_TRUE(other.start({TN_HOST_EXE}, env));
    for (const std::string& line : {std::string("create s TNSetup.TNInstall"), startSetup(), std::string("release s")})
        other.send(line);
    other.closeInput();
    while (auto line = other.readLine(20000))
        second.push_back(*line);
    EXPECT_EQ((std::vector<std::string>{"ok create s TNSetup.TNInstall", "fail s.StartSetup hr=0x800706BB",
                                        "ok release s"}),
              second);
    EXPECT_FALSE(fs::exists(installDir() / "E2eStay"));
    EXPECT_FALSE(fs::exists(installDir() / "Temp"));

    // The user answers the first install's question.
    platform::PostMessage(platform::FindWindow("#32770", "Tavenora Setup"), platform::WM_COMMAND, 1);
    EXPECT_EQ("ok s.StartSetup hr=0x00000000 ret=0", first.readLine());
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(installDir() / "E2eStay" / (kStayProgram + ".started")); }));
    first.send("release s");
    EXPECT_EQ("ok release s", first.readLine());
    first.closeInput();
    EXPECT_EQ(0, first.wait(20000));
    EXPECT_TRUE(WaitUntil([&] { return servers().empty(); }, std::chrono::seconds(5)));
}

TEST_F(E2eSetupProgram, SwitchesRegisterUnregisterAndReport)
{
    RegKey key;
    ASSERT_EQ(0, Registry::standard().createKey(platform::HKEY_CURRENT_USER, "Software\\TAVENORA", key));
    Registry::standard().setString(key, "DownloadFolder", "/home/user/Music");
    ASSERT_EQ(0, Registry::standard().createKey(platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA", key));
    Registry::standard().setString(key, "VERSION", "6.0.0.1");
    const std::string before = testkit::registryDump(home / "registry");

    ASSERT_EQ(0, run({TN_SETUP_EXE, "/regserver"})) << FileBytes(home / "out.txt");
    EXPECT_EQ(TN_SETUP_EXE, StoreValue(platform::HKEY_CURRENT_USER,
                                  "Software\\Classes\\CLSID\\{B771BB87-09BD-434C-ACEC-208BABC05D42}\\LocalServer32", ""));
    ASSERT_EQ(0, run({TN_SETUP_EXE, "-UNREGSERVER"}));
    EXPECT_EQ(before, testkit::registryDump(home / "registry"));
    // An uninstall of nothing, and "NoUpdate": no report either.
    ASSERT_EQ(0, run({TN_SETUP_EXE, "-Uninstall", "-Nothing"}));
    EXPECT_TRUE(reportCodes().empty());

    // A start without a switch (or with "NoUpdate" alone) reports that nothing was installed.
    ASSERT_EQ(0, run({TN_SETUP_EXE}));
    ASSERT_EQ(0, run({TN_SETUP_EXE, "-NoUpdate"}));
    EXPECT_EQ((std::vector<std::string>{"ffffffff", "ffffffff"}), reportCodes());
}

TEST_F(E2eSetupProgram, InstallsForAClientAndUninstalls)
{
    ASSERT_EQ(0, run({TN_SETUP_EXE, "-RegServer"}));
    publish("r1");
    EXPECT_EQ(host({"create s TNSetup.TNInstall",
                    "call s.StartSetup \"E2E\", \"" + url("setup.xml") + "\", \"tnsetup-e2eprog\", \"TOKEN\"", "release s"}),
              (std::vector<std::string>{"ok create s TNSetup.TNInstall", "ok s.StartSetup hr=0x00000000 ret=0",
                                        "ok release s"}));
    // The server ends after the release, with its report.
    ASSERT_TRUE(WaitUntil([&] { return service.errorReports().reports().size() == 1; }, std::chrono::seconds(60)));
    ASSERT_EQ((std::vector<std::string>{"11111111"}), reportCodes())
        << service.errorReports().reports()[0].field("LOGCONTENT").value_or("") << FileBytes(home / "prompts");
    EXPECT_EQ("extra r1", FileBytes(installDir() / "E2eSetup/extra.dat"));
    EXPECT_TRUE(fs::exists(installDir() / "Common/lib.so.registered"));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(installDir() / "E2eSetup/tnsetup-e2eprog.started"); }));
    EXPECT_EQ("TOKEN\n", FileBytes(installDir() / "E2eSetup/tnsetup-e2eprog.started"));
    const auto prompts = ReadPromptLog(home / "prompts");
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ("E2E 프로그램을 설치하시겠습니까?", prompts[0].text);

    const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\E2eSetup";
    const std::string prog = (installDir() / "E2eSetup/tnsetup-e2eprog").string();
    EXPECT_EQ("r1", StoreValue(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\E2e", "VERSION"));
    EXPECT_EQ("E2E 제품", StoreValue(platform::HKEY_LOCAL_MACHINE, entry, "DisplayName"));
    EXPECT_EQ(prog, StoreValue(platform::HKEY_LOCAL_MACHINE, entry, "RegisterServer0"));
    EXPECT_EQ((installDir() / "E2eSetup").string(), StoreValue(platform::HKEY_CURRENT_USER, "Environment", "PATH"));
    EXPECT_EQ("netsh advfirewall firewall add rule name=\"Tavenora\" dir=in program=\"" + prog + "\" action=allow",
              StoreValue(platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA\\Firewall", prog));
    const fs::path desktopLink = home / "desktop/E2E.desktop";
    const fs::path menuLink = home / "data/applications/Tavenora/E2E.desktop";
    EXPECT_EQ("[Desktop Entry]\nType=Application\nVersion=1.0\nName=E2E\nExec=" + prog +
                  " -NoUpdate\nTerminal=false\n",
              FileBytes(desktopLink));
    EXPECT_TRUE(fs::exists(menuLink));

    // For a caller that still runs, the install waits until it has ended.
    publish("r22");
    const fs::path caller = home / "tnsetup-caller";
    fs::copy_file(TestProgram(), caller);
    Processes callers;
    platform::Process& running = callers.start({caller.string(), "--wait", (home / "tnsetup-caller.ready").string()});
    ASSERT_TRUE(running.isRunning());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home / "tnsetup-caller.ready"); }));
    EXPECT_EQ(host({"create s TNSetup.TNInstall",
                    "call s.StartSetup_Client \"E2E\", \"" + url("setup.xml") + "\", \"\", \"\", \"tnsetup-caller\"",
                    "release s"}),
              (std::vector<std::string>{"ok create s TNSetup.TNInstall", "ok s.StartSetup_Client hr=0x00000000 ret=0",
                                        "ok release s"}));
    EXPECT_EQ("extra r1", FileBytes(installDir() / "E2eSetup/extra.dat"));
    EXPECT_EQ(1u, service.errorReports().reports().size());
    running.terminate(3000);
    ASSERT_TRUE(WaitUntil([&] { return service.errorReports().reports().size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ((std::vector<std::string>{"11111111", "11111111"}), reportCodes());
    EXPECT_EQ("extra r22", FileBytes(installDir() / "E2eSetup/extra.dat"));

    // What a user runs to remove it.
    const std::vector<std::string> uninstall =
        platform::SplitCommandLine(StoreValue(platform::HKEY_LOCAL_MACHINE, entry, "UninstallString"));
    ASSERT_EQ((std::vector<std::string>{TN_SETUP_EXE, "-Uninstall", "-E2eSetup"}), uninstall);
    ASSERT_EQ(0, run(uninstall));
    EXPECT_EQ("<none>", StoreValue(platform::HKEY_LOCAL_MACHINE, entry, "DisplayName"));
    EXPECT_EQ("<none>", StoreValue(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\E2e", "VERSION"));
    EXPECT_FALSE(fs::exists(desktopLink));
    EXPECT_FALSE(fs::exists(menuLink));
    EXPECT_FALSE(fs::exists(installDir() / "E2eSetup"));
    EXPECT_TRUE(fs::exists(installDir() / "Common/lib.so"));
    EXPECT_EQ("tnsetup-e2eprog unregserver\ntnsetup-e2eprog unregserver\n", FileBytes(home / "unreg.log"));
    EXPECT_EQ(2u, service.errorReports().reports().size());

    // A client's uninstall of what is no longer there succeeds and changes nothing.
    const std::string store = testkit::registryDump(home / "registry");
    EXPECT_EQ(host({"create s TNSetup.TNInstall", "call s.Uninstall \"E2eSetup\", \"\"", "release s"}),
              (std::vector<std::string>{"ok create s TNSetup.TNInstall", "ok s.Uninstall hr=0x00000000",
                                        "ok release s"}));
    EXPECT_EQ(store, testkit::registryDump(home / "registry"));
    ASSERT_TRUE(WaitUntil([&] { return service.errorReports().reports().size() == 3; }, std::chrono::seconds(60)));
    EXPECT_EQ("ffffffff", reportCodes().back());
    EXPECT_EQ(0, run({TN_SETUP_EXE, "-UnregServer"}));
}

}  // namespace
}  // namespace tn::setuptest
