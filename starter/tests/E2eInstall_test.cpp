// The whole road in a fresh home: the setup program and TNCheck registered, a page's check has
// the setup program install the built main program from devservice and start it with the
// page's token; a page hands the running one a second token and a page to show; a new release
// replaces only its changed file while the program is closed and started again; the stored
// uninstall command then takes it all away.
//
// The uninstall ends the product's programs by file name wherever they run, and so does the
// check below: the installed programs are named after this test's process, so that a run of
// this test from another build on the same machine neither ends them nor is taken for them.

#include "starter/tests/StarterFixture.h"

#include "devservice/DevService.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/CTNInstall.h"
#include "shell/Utility.h"
#include "tools/testkit/ChildProcess.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tn::startertest {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = setuptest::PidName("tn-e2e");
const std::string kServer = kProgram + "-srv";
const std::string kLibrary = kProgram + ".so";

class E2eInstall : public MainProgramTest {
protected:
    testkit::ScopedEnv answers{"TAVENORA_PROMPT_ANSWERS", "prompt=ok,close=yes,running=yes"};
    testkit::ScopedEnv unregLog{"TN_TEST_UNREG_LOG", (home.path() / "unreg.log").string()};
    testkit::ScopedEnv path{"PATH", setuptest::RegsvrFolder().string() + ":" + std::getenv("PATH")};

    fs::path product() const { return installDir() / "TnE2eInstall"; }
    fs::path program() const { return product() / kProgram; }

    // One release: the program (the built main program, `padding` appended), a server program and
    // a library to register, a common file, a link, the product folder on PATH, a firewall record.
    void publish(const std::string& version, const std::string& padding)
    {
        const std::string main = setuptest::FileBytes(TAVENORA_EXE) + padding;
        ASSERT_TRUE(setuptest::WriteZip(files / "common.zip", {{"tn-e2einstall.txt", "common"}}));
        ASSERT_TRUE(setuptest::WriteZip(
            files / "main.zip", {{kProgram, main, 0755},
                                 {kServer, setuptest::FileBytes(setuptest::TestProgram()), 0755},
                                 {kLibrary, setuptest::FileBytes(setuptest::TestLibrary()), 0755},
                                 {"notes.txt", "notes"}}));
        std::ofstream(files / "setup.xml")
            << "<?xml version='1.0' encoding='UTF-8'?>\n"
               "<setup setupName='TnE2eInstall' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' "
               "regPath='SOFTWARE\\TnE2eInstall' productName='Tavenora E2E' version='"
            << version << "'>"
            << "<commonItems installInfo='common'><i name='Common\\tn-e2einstall.txt' size='6'/></commonItems>"
               "<anotherItems installInfo='main'>"
               "<i name='TnE2eInstall\\" << kProgram << "' size='" << main.size() << "' isFireWall='1'/>"
               "<i name='TnE2eInstall\\" << kServer << "' isRegistry='1'/>"
               "<i name='TnE2eInstall\\" << kLibrary << "' isRegistry='1'/>"
               "<i name='TnE2eInstall\\notes.txt' size='5'/></anotherItems>"
               "<installInfos><p name='common' pos='" << url("common.zip") << "'/><p name='main' pos='"
            << url("main.zip") << "'/></installInfos>"
               "<variableEnvironments><p basisPath='CSIDL_PROGRAM_FILES' path='Tavenora\\TnE2eInstall'/>"
               "</variableEnvironments>"
               "<icons><i name='TnE2eInstall' lnkName='TnE2eInstall.lnk' filePath='TnE2eInstall\\" << kProgram
            << "' bProgramMenu='1'/></icons></setup>";
    }

    std::vector<std::string> checkScript(const std::string& token) const
    {
        const com::BStr address = scrambled("setup.xml");
        return {"create v TNCheck.VersionCheck",
                "call v.VersionCheck \"Tavenora\", \"" + std::string(address.begin(), address.end()) + "\", \"" +
                    token + "\", \"" + kProgram + "\"",
                "release v"};
    }

    // The main window and its process, once the program shows it.
    std::optional<platform::WindowInfo> mainWindow()
    {
        platform::HWND main = 0;
        if (!setuptest::WaitUntil(
                [&] { return (main = platform::FindWindow(starter::kMainFormClass, starter::kMainCaption)) != 0; },
                std::chrono::seconds(60)))
            return std::nullopt;
        return platform::GetWindowInfo(main);
    }

    struct FileStamp {
        ino_t inode;
        struct timespec mtime;
        bool operator==(const FileStamp& o) const
        {
            return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
        }
    };
    static std::map<std::string, FileStamp> stamps(const fs::path& folder)
    {
        std::map<std::string, FileStamp> all;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            struct stat st {};
            if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
                all[fs::relative(e.path(), folder).string()] = {st.st_ino, st.st_mtim};
        }
        return all;
    }

    // The store as key -> its lines.
    std::map<std::string, std::set<std::string>> store() const
    {
        std::map<std::string, std::set<std::string>> keys;
        std::istringstream in(testkit::registryDump(home / "registry"));
        std::string key;
        for (std::string line; std::getline(in, line);) {
            if (line == "REGEDIT4") {  // each hive's file begins with it
                key.clear();
                continue;
            }
            if (line.starts_with("["))
                key = line;
            if (!line.empty())  // the blank line between keys
                keys[key].insert(line);
        }
        return keys;
    }
};

TEST_F(E2eInstall, APageInstallsUpdatesAndTheUserUninstalls)
{
    // What every user's store has.
    platform::RegKey key;
    auto& reg = platform::Registry::standard();
    ASSERT_EQ(0, reg.createKey(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", key));
    ASSERT_EQ(0, reg.createKey(platform::HKEY_CURRENT_USER, "Environment", key));
    ASSERT_EQ(0, reg.createKey(platform::HKEY_CURRENT_USER, "Software", key));
    const auto before = store();
    ASSERT_EQ(0, tn::testing::RunToEnd({TN_SETUP_EXE, "-RegServer"}, {}, nullptr));
    ASSERT_EQ(0, tn::testing::RunToEnd({TN_REGSVR_EXE, "/s", TN_CHECK_LIBRARY}, {}, nullptr));
    publish("1.0", "");
    testkit::writeFile(files / "jump.html", "<html><body>jump</body></html>");

    // Not installed: the setup program installs with the scripted consent and starts the
    // program with token A, which logs in at devservice.
    InitTextScrambler();  // the tokens are scrambled texts
    const std::string tokenA = devservice::DevService::MintToken("usera");
    EXPECT_EQ((std::vector<std::string>{"ok create v TNCheck.VersionCheck", "ok v.VersionCheck hr=0x00000000 ret=1",
                                        "ok release v"}),
              pageScript(checkScript(tokenA)));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return logIns(tokenA) > 0; }, std::chrono::seconds(90))) << requestList();
    const auto first = mainWindow();
    ASSERT_TRUE(first);
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !reportCodes().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ((std::vector<std::string>{"11111111"}), reportCodes());
    EXPECT_EQ("1.0", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\TnE2eInstall", "VERSION"));
    EXPECT_EQ("regserver\n", setuptest::FileBytes(product() / (kServer + ".log")));
    EXPECT_TRUE(fs::exists(product() / (kLibrary + ".registered")));
    EXPECT_EQ("common", setuptest::FileBytes(installDir() / "Common/tn-e2einstall.txt"));

    // Running: a page's hand-off logs the running program in as B and has it show the page,
    // with no check and no second program.
    const std::string tokenB = devservice::DevService::MintToken("userb");
    const com::BStr address = scrambled("setup.xml");
    EXPECT_EQ((std::vector<std::string>{"ok create v TNCheck.VersionCheck", "ok v.IsExecuteTavenora hr=0x00000000 ret=-1",
                                        "ok v.SendToTavenora hr=0x00000000", "ok release v"}),
              pageScript({"create v TNCheck.VersionCheck", "call v.IsExecuteTavenora",
                          "call v.SendToTavenora \"jump\", \"" + url("jump.html") + "\", \"" + tokenB +
                              "\", \"Tavenora\", \"" + std::string(address.begin(), address.end()) + "\", \"" +
                              kProgram + "\"",
                          "release v"}));
    EXPECT_GT(logIns(tokenB), 0u) << requestList();
    EXPECT_TRUE(setuptest::WaitUntil(
        [&] { return requestList().find("/jump.html\n") != std::string::npos; }, std::chrono::seconds(60)))
        << requestList();
    EXPECT_EQ(first->pid, mainWindow()->pid);
    EXPECT_EQ(1u, reportCodes().size());

    // A new release whose program changed: the running program is closed after the scripted
    // Yes, only its file is replaced, and the new one runs.
    const auto kept = stamps(installDir());
    publish("2.0", std::string(64, '\0'));
    const size_t logInsBefore = logIns(tokenA);
    EXPECT_EQ((std::vector<std::string>{"ok create v TNCheck.VersionCheck", "ok v.VersionCheck hr=0x00000000 ret=1",
                                        "ok release v"}),
              pageScript(checkScript(tokenA)));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return reportCodes().size() == 2; }, std::chrono::seconds(90)));
    EXPECT_EQ("11111111", reportCodes().back());
    EXPECT_EQ("2.0", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\TnE2eInstall", "VERSION"));
    ASSERT_TRUE(setuptest::WaitUntil([&] { return logIns(tokenA) > logInsBefore; }, std::chrono::seconds(90)))
        << requestList();
    const auto second = mainWindow();
    ASSERT_TRUE(second);
    EXPECT_NE(first->pid, second->pid);
    auto now = stamps(installDir());
    const std::string changed = "TnE2eInstall/" + kProgram;
    EXPECT_FALSE(now.at(changed) == kept.at(changed));
    now.erase(changed);
    auto unchanged = kept;
    unchanged.erase(changed);
    EXPECT_EQ(unchanged, now);
    const auto prompts = setuptest::ReadPromptLog(home / "prompts.log");
    std::vector<std::string> ids;
    for (const auto& p : prompts)
        ids.push_back(p.id + "=" + p.answer);
    EXPECT_EQ((std::vector<std::string>{"prompt=ok", "close=yes"}), ids);

    // The user's uninstall: the program ends, everything the install made goes.
    const std::string entry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TnE2eInstall";
    const std::vector<std::string> uninstall =
        platform::SplitCommandLine(setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, entry, "UninstallString"));
    ASSERT_EQ((std::vector<std::string>{TN_SETUP_EXE, "-Uninstall", "-TnE2eInstall"}), uninstall);
    ASSERT_EQ(0, tn::testing::RunToEnd(uninstall, {}, nullptr));
    EXPECT_FALSE(setup::FindRunningProcess(kProgram));
    EXPECT_EQ(kServer + " unregserver\n", setuptest::FileBytes(home / "unreg.log"));
    EXPECT_FALSE(fs::exists(product()));
    EXPECT_EQ("common", setuptest::FileBytes(installDir() / "Common/tn-e2einstall.txt"));
    EXPECT_FALSE(fs::exists(home / "desktop/TnE2eInstall.desktop"));
    EXPECT_FALSE(fs::exists(home / "data/applications/Tavenora/TnE2eInstall.desktop"));
    ASSERT_EQ(0, tn::testing::RunToEnd({TN_REGSVR_EXE, "/s", "/u", TN_CHECK_LIBRARY}, {}, nullptr));
    ASSERT_EQ(0, tn::testing::RunToEnd({TN_SETUP_EXE, "-UnregServer"}, {}, nullptr));

    // The store differs only by what the uninstall leaves.
    const auto after = store();
    std::vector<std::string> differing;
    for (const auto* side : {&before, &after})
        for (const auto& [key, lines] : *side) {
            const auto* other = side == &before ? &after : &before;
            const auto it = other->find(key);
            if (it == other->end() || it->second != lines)
                differing.push_back(key);
        }
    std::sort(differing.begin(), differing.end());
    differing.erase(std::unique(differing.begin(), differing.end()), differing.end());
    EXPECT_EQ((std::vector<std::string>{"[HKEY_CURRENT_USER\\Environment]", "[HKEY_CURRENT_USER\\Software\\TAVENORA]",
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVENORA\\Firewall]",
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TAVENORA]",
                                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TnE2eInstall]"}),
              differing);
    // The product key is empty, the PATH value is the one added, the record is the program's.
    EXPECT_EQ(std::set<std::string>{"[HKEY_LOCAL_MACHINE\\SOFTWARE\\TnE2eInstall]"},
              after.at("[HKEY_LOCAL_MACHINE\\SOFTWARE\\TnE2eInstall]"));
    EXPECT_EQ(product().string(), setuptest::StoreValue(platform::HKEY_CURRENT_USER, "Environment", "PATH"));
    EXPECT_NE("<none>", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA\\Firewall",
                                             program().string()));
}

}  // namespace
}  // namespace tn::startertest
