// What an install records and links: the product key and uninstall entry, the user's PATH, the
// desktop and menu links and the firewall record.

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "setup/CTNInstall.h"
#include "setup/ErrorReport.h"
#include "setup/SetupPaths.h"
#include "setup/tests/SetupTestKit.h"


#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace tn::setup {
namespace {

namespace fs = std::filesystem;
using platform::Registry;
using platform::RegKey;
using setuptest::FakeUi;
using setuptest::FileBytes;

// Replaces each occurrence of from, going left to right. from must not be empty: an empty text is
// found at every position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Common ground for the tests of single install steps and whole installs. The objects a test makes
// share one FakeUi, so its boxes and statuses add up over several of them until the test assigns a
// new one. The system steps are the real ones, working on the registry files and folders of the
// test home.
class InstallRecordTest : public setuptest::SetupTest {
protected:
    com::ComModule module{"setup_record_tests"};
    FakeUi ui;
    SystemInstallSteps steps;
    // Puts the test's regsvr folder in front, so that its program is found before one of the same
    // name elsewhere. PATH has to be set when the tests start, since a null pointer cannot be
    // appended to a string.
    testkit::ScopedEnv path{"PATH", setuptest::RegsvrFolder().string() + ":" + std::getenv("PATH")};

    com::ComPtr<CTNInstall> make() { return com::makeObject<CTNInstall>(module, ui, steps); }

    // An install object with the description loaded, as the steps find it.
    com::ComPtr<CTNInstall> loaded(const std::string& attributes, const std::string& children)
    {
        // Goes through a file and the service's address, as a real install does. The steps can
        // then be called one by one without StartSetup. The check is EXPECT because ASSERT returns
        // without a value, which a function with a result does not allow.
        writeDescription("d.xml", attributes, children);
        auto install = make();
        EXPECT_EQ(com::S_OK, install->LoadDescription(url("d.xml")));
        return install;
    }

    // Makes the key, or opens it when it is already there, so tests can use it to change an entry
    // an install has written.
    RegKey key(platform::RegKey root, const std::string& path)
    {
        RegKey k;
        EXPECT_EQ(platform::ERROR_SUCCESS, Registry::standard().createKey(root, path, k));
        return k;
    }
    std::string entryValue(const std::string& name)
    {
        return setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(kSetupName), name);
    }
    fs::path desktop() const { return platform::specialFolder(platform::SpecialFolder::Desktop); }
    fs::path menu() const { return platform::specialFolder(platform::SpecialFolder::ProgramsMenu) / "Tavenora"; }
};

// Runs a whole install over the traces of an older one, compares the resulting hive as text, and
// then repeats just the registry step with a description that has no items.
TEST_F(InstallRecordTest, ProductKeyAndUninstallEntryAfterAnInstall)
{
    // An earlier install's values: the agreement stays when this one names none, a higher
    // server number stays too.
    setInstalled("5.0.0.1", "a1");
    // This install registers two programs and writes numbers 0 and 1, so number 5 is out of its
    // reach and has to survive.
    Registry::standard().setString(key(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(kSetupName)),
                                   "RegisterServer5", "/old/server");
    // The archive names carry no folder, while the item names start with TestSetup\. The entries
    // of main.zip end up in the TestSetup folder and c.so in Common. Mode 0755 matters because the
    // install runs the programs and loads the libraries.
    ASSERT_TRUE(setuptest::WriteZip(files / "main.zip", {{"prog", FileBytes(setuptest::TestProgram()), 0755},
                                                         {"Tool.EXE", FileBytes(setuptest::TestProgram()), 0755},
                                                         {"lib.so", FileBytes(setuptest::TestLibrary()), 0755},
                                                         {"data.txt", "data"}}));
    ASSERT_TRUE(setuptest::WriteZip(files / "common.zip", {{"c.so", FileBytes(setuptest::TestLibrary()), 0755}}));
    // The items cover the choices made when recording: prog has no ending and Tool.EXE an
    // upper-case one, and both count as programs; lib.so counts as a library; data.txt has no
    // isRegistry and is left out. c.so is registered too, but lies in the shared folder and does
    // not appear in the entry.
    writeDescription("d.xml", "version='6.0.1.2' productName='테스트 제품'",
                     "<commonItems installInfo='common'><i name='Common\\c.so' isRegistry='1'/></commonItems>"
                     "<anotherItems installInfo='main'><i name='TestSetup\\prog' isRegistry='1'/>"
                     "<i name='TestSetup\\lib.so' isRegistry='1'/><i name='TestSetup\\data.txt'/>"
                     "<i name='TestSetup\\Tool.EXE' isRegistry='true'/></anotherItems>"
                     "<installInfos><p name='common' pos='" +
                         url("common.zip") + "'/><p name='main' pos='" + url("main.zip") + "'/></installInfos>");
    auto install = make();
    // Starts at -1 so that the 0 checked below proves the result was written.
    int32_t result = -1;
    ASSERT_EQ(com::S_OK, install->StartSetup(u"Target", setuptest::Wide(url("d.xml")), u"prog", u"TOKEN", &result));
    ASSERT_EQ(0, result);

    // Reads the hive file itself instead of asking for single values, so that an extra value or a
    // changed order also fails the test.
    std::string dump = testkit::readFile(Registry::standard().folder() / "HKLM.reg");
    // The program path and the home folder differ from run to run, so they are swapped for fixed
    // marks before the comparison.
    dump = replaceAll(dump, SetupProgramPath(), "$SELF");
    dump = replaceAll(dump, home.path().string(), "$HOME");
    // RegisterServer5 comes first because it was there before the install wrote its own values.
    // The counts follow the numbered values: one library and two programs, where number 5 is not
    // counted. AGREEVERSION is still a1, since the description names no agreement.
    EXPECT_EQ(dump, "REGEDIT4\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows]\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall]\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TestSetup]\n"
                    "\"RegisterServer5\"=\"/old/server\"\n"
                    "\"DisplayIcon\"=\"$SELF\"\n"
                    "\"DisplayName\"=\"테스트 제품\"\n"
                    "\"UninstallString\"=\"$SELF -Uninstall -TestSetup\"\n"
                    "\"Publisher\"=\"(주) Tavenora\"\n"
                    "\"URLInfoAbout\"=\"http://www.tavenora.example/\"\n"
                    "\"URLUpdateInfo\"=\"http://www.tavenora.example/\"\n"
                    "\"REGPATH\"=\"SOFTWARE\\\\TestProduct\"\n"
                    "\"RemoveDir\"=\"$HOME/data/Tavenora/TestSetup\"\n"
                    "\"RegisterServer0\"=\"$HOME/data/Tavenora/TestSetup/prog\"\n"
                    "\"DllRegisterServer0\"=\"$HOME/data/Tavenora/TestSetup/lib.so\"\n"
                    "\"RegisterServer1\"=\"$HOME/data/Tavenora/TestSetup/Tool.EXE\"\n"
                    "\"DllRegisterServerCount\"=dword:00000001\n"
                    "\"RegisterServerCount\"=dword:00000002\n"
                    "\"ExcuteName\"=\"prog\"\n"
                    "\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TestProduct]\n"
                    "\"VERSION\"=\"6.0.1.2\"\n"
                    "\"AGREEVERSION\"=\"a1\"\n"
                    "\n");

    // A second install of the product rewrites the entry in place, with the new agreement.
    writeDescription("d.xml", "version='6.0.1.3' agreeVersion='a2' productName='P'", "");
    // A new object, so what it writes comes from the new description and not from the install
    // before.
    auto again = make();
    ASSERT_EQ(com::S_OK, again->LoadDescription(url("d.xml")));
    EXPECT_EQ(1, again->WriteProductRegistry());
    EXPECT_EQ("6.0.1.3", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, kRegPath, "VERSION"));
    EXPECT_EQ("a2", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, kRegPath, "AGREEVERSION"));
    // The new description registers nothing, so the count drops to 0, yet RegisterServer0 from the
    // first install stays. The count, not the presence of a value, says how many numbered values
    // are current.
    EXPECT_EQ("dword 0", entryValue("RegisterServerCount"));
    EXPECT_EQ("$HOME/data/Tavenora/TestSetup/prog",
              replaceAll(entryValue("RegisterServer0"), home.path().string(), "$HOME"));
    // The program to start is kept in the uninstall entry; the product key does not get a copy.
    EXPECT_EQ("<none>", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\TestProduct", "ExcuteName"));
}

// The entry records only a folder its uninstall may remove: the product's own, never one in
// the programs menu nor one that holds another product's.
TEST_F(InstallRecordTest, TheEntryRecordsOnlyTheProductsOwnFolder)
{
    struct Case {
        std::string installPath;
        std::string otherFolder;  // below the data folder: what another product's entry records
        std::string recorded;     // below the data folder; empty: nothing
    };
    // TestSetup is appended to the install path, so 'applications' leads to a folder inside the
    // programs menu and nothing is recorded. Another product's folder blocks the record when it
    // lies inside the own folder (Inner) or is the same one. A sibling such as Neighbour does not.
    const Case cases[] = {
        {"Tavenora", "", "Tavenora/TestSetup"},
        {"applications", "", ""},
        {"Tavenora", "Tavenora/TestSetup/Inner", ""},
        {"Tavenora", "Tavenora/TestSetup", ""},
        {"Tavenora", "Tavenora/Neighbour", "Tavenora/TestSetup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installPath + " " + c.otherFolder);
        // A home of its own for each case, so that an entry named Another from an earlier case
        // cannot decide a later one.
        testkit::TempDir caseHome("record");
        testkit::ScopedEnv env("TAVENORA_HOME", caseHome.path().string());
        // Asked for after TAVENORA_HOME has changed; before that it would name the data folder of
        // the fixture's home.
        const fs::path data = platform::specialFolder(platform::SpecialFolder::ProgramFiles);
        if (!c.otherFolder.empty())
            Registry::standard().setString(key(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey("Another")),
                                           "RemoveDir", (data / c.otherFolder).string());
        // Written out here because installPath differs per case. The file is served from the
        // fixture's folder and not from the case's home.
        std::ofstream(files / "r.xml") << "<d setupName='TestSetup' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='"
                                       << c.installPath << "' regPath='SOFTWARE\\TestProduct'/>";
        auto install = make();
        ASSERT_EQ(com::S_OK, install->LoadDescription(url("r.xml")));
        EXPECT_EQ(1, install->WriteProductRegistry());
        EXPECT_EQ(c.recorded.empty() ? "" : (data / c.recorded).string(), entryValue("RemoveDir"));
    }
}

// The step reports failure with 0 and one log line, and the file it could not read stays as it
// was.
TEST_F(InstallRecordTest, AKeyThatCannotBeMadeFailsTheStep)
{
    auto install = loaded("version='1'", "");
    // A hive that does not parse is never written.
    fs::create_directories(Registry::standard().folder());
    // The folder is made first because no registry write may have happened yet. The text lacks the
    // REGEDIT4 header that a hive begins with.
    testkit::writeFile(Registry::standard().folder() / "HKLM.reg", "not a hive\n");
    EXPECT_EQ(0, install->WriteProductRegistry());
    EXPECT_EQ(1, logCount("Registry Create Failed #1"));
    // Compared byte for byte: replacing the file with a new, valid hive would lose whatever it
    // held.
    EXPECT_EQ("not a hive\n", testkit::readFile(Registry::standard().folder() / "HKLM.reg"));
}

// The string is stored in the uninstall entry and later split into arguments, so it has to survive
// that round trip.
TEST_F(InstallRecordTest, UninstallStringQuotesAPathWithABlank)
{
    EXPECT_EQ("/opt/t/TNSetup -Uninstall -Tavenora", CTNInstall::UninstallString("/opt/t/TNSetup", "Tavenora"));
    EXPECT_EQ("\"/opt/my t/TNSetup\" -Uninstall -Tavenora", CTNInstall::UninstallString("/opt/my t/TNSetup", "Tavenora"));
    // Unquoted, the blank in "/opt/my t/TNSetup" would split the path and give four arguments
    // instead of three.
    EXPECT_EQ((std::vector<std::string>{"/opt/my t/TNSetup", "-Uninstall", "-Tavenora"}),
              platform::SplitCommandLine(CTNInstall::UninstallString("/opt/my t/TNSetup", "Tavenora")));
}

// AddToUserPath changes two places, the PATH stored under the user's Environment key and the PATH
// of this process. Each row gives both before and after the call, because the two can end
// differently.
TEST_F(InstallRecordTest, UserPathTable)
{
    const std::string folder = (installDir() / "bin").string();
    std::string upper = folder;
    // An upper-case spelling of the same folder, for the case where the entry is already there but
    // written differently.
    for (char& c : upper)
        c = platform::asciiUpper(c);
    const std::string entry = "<variableEnvironments><p basisPath='CSIDL_PROGRAM_FILES' path='Tavenora\\bin'/>"
                              "</variableEnvironments>";
    const std::string unknown = "<variableEnvironments><p basisPath='CSIDL_NOWHERE' path='x'/></variableEnvironments>";
    struct Case {
        // Shown by SCOPED_TRACE when a check in the loop fails, since the checks themselves do not
        // say which row they belong to.
        const char* what;
        std::string children;
        std::optional<platform::RegValue> stored;
        std::string processPath;
        int result;
        std::optional<std::string> storedAfter;  // nullopt: no value
        std::string processAfter;
    };
    // The number 1 as four little-endian bytes. The length is given because a string made from the
    // literal alone would stop at the first zero byte.
    const platform::RegValue dword{platform::REG_DWORD, std::string("\x01\0\0\0", 4)};
    // An entry counts as present when it matches as a whole, whatever its case or final slash, so
    // folder + "2" does not hide the need to add folder. An empty PATH gets the folder without a
    // leading colon. With the DWORD the stored value cannot be extended and the result is 0, yet
    // the process PATH still grows. The 4095 characters leave no room for a colon and the folder,
    // so that value stays whole instead of being cut.
    const std::vector<Case> cases{
        {"no value", entry, std::nullopt, "/usr/bin", 1, folder, "/usr/bin:" + folder},
        {"empty process PATH", entry, std::nullopt, "", 1, folder, folder},
        {"present in another case", entry, platform::RegValue{platform::REG_SZ, "/x:" + upper + "/"}, folder + ":/y", 1,
         "/x:" + upper + "/", folder + ":/y"},
        {"part of a longer name", entry, platform::RegValue{platform::REG_EXPAND_SZ, folder + "2"}, "/usr/" + folder, 1,
         folder + "2:" + folder, "/usr/" + folder + ":" + folder},
        {"no folder for the word", unknown, std::nullopt, "/usr/bin", 0, std::nullopt, "/usr/bin"},
        {"a value that is no text", entry, dword, "/usr/bin", 0, dword.data, "/usr/bin:" + folder},
        {"a value at its limit", entry, platform::RegValue{platform::REG_SZ, std::string(4095, 'a')}, folder, 0,
         std::string(4095, 'a'), folder},
        {"no entries", "", std::nullopt, "/usr/bin", 1, std::nullopt, "/usr/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Registry& store = Registry::standard();
        // The cases share one store, so the value of the case before has to go first. This also
        // gives the "no value" cases a store without the key.
        store.deleteKey(platform::HKEY_CURRENT_USER, "Environment");
        if (c.stored) {
            const RegKey env = key(platform::HKEY_CURRENT_USER, "Environment");
            // Stores the raw bytes with their exact length, since one of the cases is not text.
            store.setValue(env, "PATH", c.stored->type, c.stored->data.data(), uint32_t(c.stored->data.size()));
        }
        testkit::ScopedEnv processPath("PATH", c.processPath);
        auto install = loaded("", c.children);
        EXPECT_EQ(c.result, install->AddToUserPath());
        RegKey env;
        platform::RegValue after;
        // A missing key and a missing value both count as "no value", so a step that makes the key
        // but adds nothing would still pass.
        const bool has = store.openKey(platform::HKEY_CURRENT_USER, "Environment", env) == platform::ERROR_SUCCESS &&
                         store.getValue(env, "PATH", after) == platform::ERROR_SUCCESS;
        EXPECT_EQ(c.storedAfter.has_value(), has);
        // The check before does not stop the test, so this guards against reading an empty
        // optional or a value that was not found.
        if (c.storedAfter && has) {
            EXPECT_EQ(*c.storedAfter, after.data);
            // An extended value keeps its type: the REG_EXPAND_SZ case must not turn into REG_SZ.
            // A value made from nothing is REG_SZ.
            EXPECT_EQ(c.stored ? c.stored->type : platform::REG_SZ, after.type);
        }
        EXPECT_EQ(c.processAfter, std::getenv("PATH"));
    }
}

// Turns icon entries into .desktop files, whose names come from lnkName with its ending replaced:
// Tavenora.lnk and "Tavenora Home.url" become Tavenora.desktop and "Tavenora Home.desktop".
TEST_F(InstallRecordTest, LinksOnTheDesktopAndInTheMenu)
{
    // The first entry wants links on the desktop and in the menu, the second a web link on the
    // desktop alone. The third has no name and is skipped. The fourth loads, because '..lnk' is a
    // valid file name, but leads to no link.
    auto install = loaded(
        "productName='P'",
        "<icons>"
        "<i name='Tavenora' iconType='' lnkName='Tavenora.lnk' argument='-NoUpdate \"a b\"' description='타베노라' "
        "iconPath='TestSetup\\icon.png' filePath='TestSetup\\prog' bProgramMenu='1'/>"
        "<i name='Home' iconType='url' lnkName='Tavenora Home.url' argument='http://www.tavenora.example/?a=1&amp;b=%41' "
        "description='홈' bProgramMenu='0'/>"
        "<i name='' lnkName='Skipped.lnk' filePath='TestSetup\\prog'/>"
        "<i name='Bad' lnkName='..lnk' filePath='TestSetup\\prog'/>"
        "</icons>");
    // A menu link the user already has stays as it is.
    testkit::writeFile((fs::create_directories(menu()), menu() / "Tavenora.desktop"), "mine\n");
    // The registry step makes the uninstall entry; the links step then adds the IconPath values
    // and IconCount to it.
    ASSERT_EQ(1, install->WriteProductRegistry());
    ASSERT_EQ(1, install->CreateShortcuts());

    const std::string folder = installDir().string();
    // The argument text is passed on with its own quotes, so "a b" stays one argument when the
    // link is started. Paths below the install folder become absolute, because a link has no
    // folder of its own to start from.
    EXPECT_EQ("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavenora\nComment=타베노라\nExec=" + folder +
                  "/TestSetup/prog -NoUpdate \"a b\"\nIcon=" + folder + "/TestSetup/icon.png\nTerminal=false\n",
              FileBytes(desktop() / "Tavenora.desktop"));
    // The XML parser has already turned &amp; into &. The percent sign is doubled because a single
    // one starts a field code in an Exec line, so %41 has to be written as %%41 to reach the
    // browser unchanged. This entry has no iconPath, hence no Icon line.
    EXPECT_EQ("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavenora Home\nComment=홈\n"
              "Exec=xdg-open \"http://www.tavenora.example/?a=1&b=%%41\"\nTerminal=false\n",
              FileBytes(desktop() / "Tavenora Home.desktop"));
    EXPECT_EQ("mine\n", FileBytes(menu() / "Tavenora.desktop"));
    EXPECT_FALSE(fs::exists(desktop() / "Skipped.desktop"));
    // Tavenora on the desktop and in the menu, and Tavenora Home on the desktop. The menu link
    // that was kept still counts and is recorded as IconPath1, although its content is not from
    // this install.
    EXPECT_EQ(3u, install->iconCount());
    EXPECT_EQ((desktop() / "Tavenora.desktop").string(), entryValue("IconPath0"));
    EXPECT_EQ((menu() / "Tavenora.desktop").string(), entryValue("IconPath1"));
    EXPECT_EQ((desktop() / "Tavenora Home.desktop").string(), entryValue("IconPath2"));
    EXPECT_EQ("dword 3", entryValue("IconCount"));
    // The progress text is shown once for the step, not once per link.
    EXPECT_EQ((std::vector<std::string>{"바로가기 아이콘을 생성합니다."}), ui.statuses);

    // Without an install folder there is nothing to link.
    EXPECT_EQ(0, make()->CreateShortcuts());
}

// The rule is kept as the text of a netsh command in the registry, under the program's full path
// as the value name.
TEST_F(InstallRecordTest, FirewallRulesAreRecorded)
{
    auto install = loaded("", "<anotherItems><i name='TestSetup\\prog' isFireWall='1' displayFireWall='Tavenora'/>"
                              "</anotherItems>");
    // Has no displayFireWall, and FirewallCommand takes nothing but the program path, so the name
    // "Tavenora" in the rule does not come from this item.
    InstallItem item;
    item.name = u"TestSetup\\prog";
    item.isFireWall = true;
    install->AddFirewallRule(item);
    const std::string program = (installDir() / "TestSetup/prog").string();
    const std::string command =
        "netsh advfirewall firewall add rule name=\"Tavenora\" dir=in program=\"" + program + "\" action=allow";
    EXPECT_EQ(command, CTNInstall::FirewallCommand(program));
    EXPECT_EQ(command, setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA\\Firewall", program));
    // The command is also logged, once for the call above.
    EXPECT_EQ(1, logCount("netsh advfirewall firewall add rule"));

    // A store that cannot take it logs the step.
    testkit::writeFile(Registry::standard().folder() / "HKLM.reg", "broken\n");
    // The call gives no result to check, so a failed write is visible in the log alone.
    install->AddFirewallRule(item);
    EXPECT_EQ(1, logCount("Func. SetFireWall"));
}


// ---- the uninstall ---------------------------------------------------------------------------

// The uninstall ends the product's programs wherever they run, by file name.
const std::string kRecProgram = setuptest::PidName("rec-prog");
const std::string kUninstProgram = setuptest::PidName("uninst-prog");
// The upper-case ending checks that such a file is treated as a program: it is found running,
// ended, and unregistered by being started and not by being loaded as a library.
const std::string kUninstTool = setuptest::PidName("Uninst-Tool", ".EXE");

// Adds what the uninstall tests need to watch: which programs were asked to unregister, and
// whether the uninstall entry is still there.
class UninstallTest : public InstallRecordTest {
protected:
    // Set in this process's environment, from where the programs started by the uninstall inherit
    // it. They add their lines to this file, which gives the order of the calls.
    testkit::ScopedEnv unregLog{"TN_TEST_UNREG_LOG", (home / "unreg.log").string()};

    std::string unregistered() const
    {
        // Without the file no program was asked to unregister, which the tests read as an empty
        // text.
        return fs::exists(home / "unreg.log") ? testkit::readFile(home / "unreg.log") : std::string();
    }
    // A copy of the test program under `name` in home/bin.
    fs::path program(const std::string& name)
    {
        fs::create_directories(home / "bin");
        fs::copy_file(setuptest::TestProgram(), home / "bin" / name, fs::copy_options::overwrite_existing);
        return home / "bin" / name;
    }
    // Makes the entry when it is missing, so it must not be used to ask whether one exists;
    // hasEntry opens without making.
    RegKey entry() { return key(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(kSetupName)); }
    bool hasEntry()
    {
        RegKey k;
        return Registry::standard().openKey(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(kSetupName), k) ==
               platform::ERROR_SUCCESS;
    }
};

// Runs a real install first and then uninstalls with a new object, so the removal can rest on
// nothing but what the install left in the registry.
TEST_F(UninstallTest, RemovesWhatTheInstallRecorded)
{
    ASSERT_TRUE(setuptest::WriteZip(files / "main.zip", {{kRecProgram, FileBytes(setuptest::TestProgram()), 0755},
                                                         {"lib.so", FileBytes(setuptest::TestLibrary()), 0755},
                                                         {"data.txt", "data"}}));
    ASSERT_TRUE(setuptest::WriteZip(files / "common.zip", {{"c.so", FileBytes(setuptest::TestLibrary()), 0755}}));
    // Uses the recording steps together: registered files, a firewall rule, a PATH entry, and
    // links on the desktop and in the menu. The program carries its special name in the archive,
    // the item and the icon, and the three have to agree.
    writeDescription(
        "d.xml", "version='6.0.1.2' agreeVersion='a1' productName='P'",
        "<commonItems installInfo='common'><i name='Common\\c.so' isRegistry='1'/></commonItems>"
        "<anotherItems installInfo='main'><i name='TestSetup\\" + kRecProgram + "' isRegistry='1' isFireWall='1'/>"
        "<i name='TestSetup\\lib.so' isRegistry='1'/><i name='TestSetup\\data.txt'/></anotherItems>"
        "<installInfos><p name='common' pos='" + url("common.zip") + "'/><p name='main' pos='" + url("main.zip") +
            "'/></installInfos>"
        "<variableEnvironments><p basisPath='CSIDL_PROGRAM_FILES' path='Tavenora\\TestSetup'/></variableEnvironments>"
        "<icons><i name='T' lnkName='Tavenora.lnk' filePath='TestSetup\\" + kRecProgram + "' bProgramMenu='1'/></icons>");
    testkit::ScopedEnv processPath("PATH", std::getenv("PATH"));
    auto install = make();
    int32_t result = -1;
    ASSERT_EQ(com::S_OK, install->StartSetup(u"Target", setuptest::Wide(url("d.xml")), setuptest::Wide(kRecProgram), u"TOKEN", &result));
    ASSERT_EQ(0, result);
    // The firewall record and the user's PATH are read before the uninstall, because the test
    // later compares them with what is left.
    const std::string firewall = setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA\\Firewall",
                                       (installDir() / "TestSetup" / kRecProgram).string());
    const std::string userPath = setuptest::StoreValue(platform::HKEY_CURRENT_USER, "Environment", "PATH");
    ASSERT_TRUE(fs::exists(desktop() / "Tavenora.desktop"));
    ASSERT_TRUE(fs::exists(menu() / "Tavenora.desktop"));
    // Makes sure the PATH step did run; otherwise the check that the uninstall keeps the value
    // would compare two missing ones.
    ASSERT_EQ((installDir() / "TestSetup").string(), userPath);
    // The program the install started has ended (the uninstall would ask to end it).
    ASSERT_TRUE(setuptest::WaitUntil([&] { return fs::exists(installDir() / "TestSetup" / (kRecProgram + ".started")); }));
    // Waiting for the end alone could succeed before the program had started, so the wait for its
    // .started file comes first.
    ASSERT_TRUE(setuptest::WaitUntil([] { return !FindRunningProcess(kRecProgram); }));

    // This object has loaded no description; the setup name is all it is given.
    EXPECT_EQ(com::S_OK, make()->UninstallWorker(kSetupName));
    EXPECT_FALSE(hasEntry());
    EXPECT_EQ("<none>", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, kRegPath, "VERSION"));
    EXPECT_EQ("<none>", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, kRegPath, "AGREEVERSION"));
    EXPECT_FALSE(fs::exists(desktop() / "Tavenora.desktop"));
    EXPECT_FALSE(fs::exists(menu() / "Tavenora.desktop"));
    // Removed together with the files in it, data.txt included, which no numbered value of the
    // entry mentions.
    EXPECT_FALSE(fs::exists(installDir() / "TestSetup"));
    // The bare ExcuteName is found in the PATH the install extended, then its entry by path.
    EXPECT_EQ(kRecProgram + " unregserver\n" + kRecProgram + " unregserver\n", unregistered());
    // What the uninstall leaves: the shared folder, the user's PATH and the firewall record.
    EXPECT_TRUE(fs::exists(installDir() / "Common/c.so"));
    EXPECT_EQ(userPath, setuptest::StoreValue(platform::HKEY_CURRENT_USER, "Environment", "PATH"));
    EXPECT_EQ(firewall, setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, "Software\\TAVENORA\\Firewall",
                              (installDir() / "TestSetup" / kRecProgram).string()));
    // With no program running there is nothing to ask, and a folder that could be removed leaves
    // no log line.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(0, logCount("Func. DeleteDirectory"));
}

// Builds the entry by hand with two programs that are running, then uninstalls twice, first
// answering no and then yes.
TEST_F(UninstallTest, RunningProgramsEndAfterOneQuestion)
{
    // Both lie in home/bin, outside the install folder, because the uninstall looks for running
    // programs by file name wherever they are.
    const fs::path prog = program(kUninstProgram), tool = program(kUninstTool);
    fs::create_directories(home / "lib");
    fs::copy_file(setuptest::TestLibrary(), home / "lib/lib.so");
    fs::create_directories(installDir() / "TestSetup");
    testkit::writeFile(installDir() / "TestSetup/file", "x");
    fs::create_directories(desktop());
    testkit::writeFile(desktop() / "x.desktop", "[Desktop Entry]\n");
    setInstalled("1.0.0.1", "a1");
    Registry& store = Registry::standard();
    // The values follow the layout an install writes: a count for each kind and values numbered
    // from 0. prog is named by ExcuteName alone and tool by RegisterServer0, so both ways to find
    // a program are covered.
    const RegKey e = entry();
    store.setString(e, "ExcuteName", prog.string());
    store.setDword(e, "RegisterServerCount", 1);
    store.setString(e, "RegisterServer0", tool.string());
    store.setDword(e, "DllRegisterServerCount", 1);
    store.setString(e, "DllRegisterServer0", (home / "lib/lib.so").string());
    store.setDword(e, "IconCount", 1);
    store.setString(e, "IconPath0", (desktop() / "x.desktop").string());
    store.setString(e, "RemoveDir", (installDir() / "TestSetup").string());
    store.setString(e, "REGPATH", kRegPath);

    setuptest::Processes running;
    for (const fs::path& p : {prog, tool})
        ASSERT_TRUE(running.start({p.string(), "--wait", (home / (p.filename().string() + ".ready")).string()}).isRunning());
    // Starting a process does not mean it is up yet. Waiting for both ready files makes sure the
    // uninstall finds the two programs running.
    ASSERT_TRUE(setuptest::WaitUntil(
        [&] { return fs::exists(home / (kUninstProgram + ".ready")) && fs::exists(home / (kUninstTool + ".ready")); }));
    // Taken after the entry is complete, to show that a refusal changes nothing in the registry.
    const std::string before = testkit::registryDump(store.folder());

    ui.answers["running"] = "no";
    // Saying no ends the uninstall with E_FAIL before anything is removed. The question therefore
    // has to come ahead of the links, the folder, the registry and the unregistering.
    EXPECT_EQ(com::E_FAIL, make()->UninstallWorker(kSetupName));
    // One question covers both programs.
    ASSERT_EQ((std::vector<std::string>{"running"}), ui.boxIds());
    EXPECT_EQ("Tavenora", ui.boxes[0].caption);
    EXPECT_EQ(BoxOwner::Progress, ui.boxes[0].owner);
    EXPECT_EQ("해당 프로그램이 실행중입니다.\r\n작업을 계속하려면 종료해야합니다.\r\n종료하시겠습니까?",
              ui.boxes[0].text);
    for (auto& p : running)
        EXPECT_TRUE(p->isRunning());
    EXPECT_EQ(before, testkit::registryDump(store.folder()));
    EXPECT_TRUE(fs::exists(installDir() / "TestSetup/file"));
    EXPECT_TRUE(fs::exists(desktop() / "x.desktop"));
    EXPECT_EQ("", unregistered());

    // Clears the box noted in the first round, so that a single "running" box can be expected
    // again.
    ui = FakeUi();
    ui.answers["running"] = "yes";
    EXPECT_EQ(com::S_OK, make()->UninstallWorker(kSetupName));
    EXPECT_EQ((std::vector<std::string>{"running"}), ui.boxIds());
    // waitFor gives a value once the process has ended, so both programs that were running are
    // gone, not just the first one found.
    for (auto& p : running)
        EXPECT_TRUE(p->waitFor(20000).has_value());
    // Both programs are started again to unregister, the one from ExcuteName first and the
    // numbered one after it.
    EXPECT_EQ(kUninstProgram + " unregserver\n" + kUninstTool + " unregserver\n", unregistered());
    // The library is loaded rather than started, so it leaves a file beside itself instead of a
    // line in the log.
    EXPECT_TRUE(fs::exists(home / "lib/lib.so.unregistered"));
    EXPECT_FALSE(fs::exists(installDir() / "TestSetup"));
    EXPECT_FALSE(fs::exists(desktop() / "x.desktop"));
    EXPECT_FALSE(hasEntry());
    EXPECT_EQ("<none>", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, kRegPath, "VERSION"));
}

// Having nothing to uninstall counts as success. The last name would lead to TestSetup if it were
// resolved as a path, and the empty one to the Uninstall key itself.
TEST_F(UninstallTest, WithoutAnEntryNothingIsDone)
{
    setInstalled("1.0.0.1");
    for (const char* name : {"TestSetup", "", "a\\..\\TestSetup"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(com::S_OK, make()->UninstallWorker(name));
    }
    // The product key is found through REGPATH in the entry, so without an entry its values stay.
    EXPECT_EQ("1.0.0.1", setuptest::StoreValue(platform::HKEY_LOCAL_MACHINE, kRegPath, "VERSION"));
    EXPECT_TRUE(ui.boxes.empty());
}

// Puts folders and links into the entry that an uninstall must not touch, and checks that they
// survive while the entry itself still goes.
TEST_F(UninstallTest, OnlyFoldersBelowTheInstallPlacesAreDeleted)
{
    testkit::TempDir outside{"setup-outside"};
    testkit::writeFile(outside / "keep", "x");
    // Moves the user's home folder below the test home, so that the case naming it cannot reach
    // the real one.
    testkit::ScopedEnv userHome("HOME", (home / "user").string());
    fs::create_directories(home / "user");
    const fs::path data = platform::specialFolder(platform::SpecialFolder::ProgramFiles);
    const fs::path documents = platform::specialFolder(platform::SpecialFolder::Documents);
    for (const fs::path& folder : {data, documents, desktop()})
        fs::create_directories(folder);
    // A link inside the data folder that leads outside: by its text the path lies below the data
    // folder, by its target it does not.
    fs::create_directory_symlink(outside.path(), data / "link");
    // Links of the desktop and menu folders alone are deleted.
    testkit::writeFile(outside / "x.desktop", "x");
    // Lies in the right folder but is not a .desktop file, while x.desktop has the right ending in
    // the wrong folder. Each breaks one of the two conditions for deleting a link.
    testkit::writeFile(desktop() / "note.txt", "x");

    struct Case {
        std::string what, removeDir;
        fs::path kept;  // what must still be there afterwards
        bool logged;
    };
    // A refused folder is logged, while an empty RemoveDir means there is nothing to remove and is
    // passed over silently. The trailing slash, the link and the '..' parts are ways to write a
    // forbidden place so that a plain text comparison would miss it.
    const std::vector<Case> cases{
        {"empty", "", outside / "keep", false},
        {"the data folder itself", data.string(), data, true},
        {"the documents folder with a slash", documents.string() + "/", documents, true},
        {"the home folder", (home / "user").string(), home / "user", true},
        {"the root", "/", outside / "keep", true},
        {"outside", outside.path().string(), outside / "keep", true},
        {"a link below the data folder", (data / "link").string(), data / "link", true},
        {"through a link", (data / "link/sub").string(), outside / "sub", true},
        {"climbing out", (documents / "../..").string(), outside / "keep", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made again for each case, so that a folder removed by mistake in one case does not
        // change the outcome of the next.
        fs::create_directories(outside / "sub");
        // Made anew each time, because the uninstall before has deleted the entry even though it
        // refused the folder.
        const RegKey e = entry();
        Registry::standard().setString(e, "RemoveDir", c.removeDir);
        Registry::standard().setDword(e, "IconCount", 2);
        Registry::standard().setString(e, "IconPath0", (outside / "x.desktop").string());
        Registry::standard().setString(e, "IconPath1", (desktop() / "note.txt").string());
        // The log grows over all the cases, so what counts is the difference around one call.
        const int logged = logCount("Func. DeleteDirectory");
        // A refused folder or link does not make the uninstall fail.
        EXPECT_EQ(com::S_OK, make()->UninstallWorker(kSetupName));
        EXPECT_TRUE(fs::exists(c.kept));
        EXPECT_TRUE(fs::exists(outside / "keep"));
        EXPECT_TRUE(fs::exists(outside / "x.desktop"));
        EXPECT_TRUE(fs::exists(desktop() / "note.txt"));
        EXPECT_EQ(logged + (c.logged ? 1 : 0), logCount("Func. DeleteDirectory"));
        EXPECT_FALSE(hasEntry());
    }

    // Strictly below the documents folder, it goes.
    testkit::writeFile((fs::create_directories(documents / "TestSetup/sub"), documents / "TestSetup/sub/f"), "x");
    Registry::standard().setString(entry(), "RemoveDir", (documents / "TestSetup").string());
    // The counterpart to the refusals: the folder has the product's name and lies inside the
    // documents folder, so it goes with everything in it.
    EXPECT_EQ(com::S_OK, make()->UninstallWorker(kSetupName));
    EXPECT_FALSE(fs::exists(documents / "TestSetup"));
}

// The uninstall removes the product's own install folder alone: named as the product, never a
// folder of the user's own or the programs menu (which data folder holds), nor one that holds
// another product's recorded folder.
TEST_F(UninstallTest, OnlyTheProductsOwnFolderIsRemoved)
{
    using platform::SpecialFolder;
    const fs::path data = platform::specialFolder(SpecialFolder::ProgramFiles);
    const fs::path documents = platform::specialFolder(SpecialFolder::Documents);
    const fs::path programsMenu = platform::specialFolder(SpecialFolder::ProgramsMenu);
    const fs::path userData = platform::userDataDir();
    struct Case {
        std::string name;
        fs::path folder;
        bool removed;
    };
    // Several cases use a product name that equals the folder's name, so that the name check alone
    // would let them through and the place has to decide. Named is the reverse: the place is fine,
    // but the folder is called Otherwise. Shared comes before Other on purpose, since it is
    // protected just as long as the entry of Other exists.
    const std::vector<Case> cases{
        {"applications", programsMenu, false},
        {"Tavenora", programsMenu / "Tavenora", false},  // every product's menu links
        {"Tavenora", userData, false},
        {"documents", documents, false},
        {"desktop", desktop(), false},
        {"data", data, false},
        {"Shared", documents / "Shared", false},  // holds the folder "Other" records
        {"Named", documents / "Otherwise", false},
        {"Product", documents / "Product", true},
        {"Other", documents / "Shared/Other", true},
    };
    // The folders are filled before the first uninstall, because some contain others: removing one
    // by mistake would then also show up in a later case.
    for (const Case& c : cases)
        testkit::writeFile((fs::create_directories(c.folder / "sub"), c.folder / "sub/keep"), "x");
    Registry& store = Registry::standard();
    // Made ahead of the loop so that it is there when Shared is uninstalled. The turn for Other
    // itself writes the same value again.
    store.setString(key(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey("Other")), "RemoveDir",
                    (documents / "Shared/Other").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const RegKey e = key(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(c.name));
        store.setString(e, "RemoveDir", c.folder.string());
        const int logged = logCount("Func. DeleteDirectory");
        EXPECT_EQ(com::S_OK, make()->UninstallWorker(c.name));
        // The file deep inside stands for the whole folder: it is gone exactly when the folder was
        // to be removed.
        EXPECT_EQ(!c.removed, fs::exists(c.folder / "sub/keep"));
        // A refusal adds one log line and a removal none.
        EXPECT_EQ(logged + (c.removed ? 0 : 1), logCount("Func. DeleteDirectory"));
        RegKey gone;
        // The entry goes in both cases, so a refused folder stays on disk with nothing left in the
        // registry that points to it.
        EXPECT_NE(platform::ERROR_SUCCESS,
                  store.openKey(platform::HKEY_LOCAL_MACHINE, CTNInstall::UninstallKey(c.name), gone));
    }
    EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace tn::setup
