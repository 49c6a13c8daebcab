// The setup program's switches, its class registration and the application finder.

#include "platform/Registry.h"
#include "setup/SetupProgram.h"
#include "setup/tests/SetupTestKit.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

namespace tn::setup {
namespace {

using platform::Registry;
using setuptest::StoreValue;
using platform::RegKey;

// Each row gives the arguments and the expected result. Switches start with "-" or "/" and match
// in either case. Bare words are passed over, even between the uninstall switch and its name, and
// the name loses its mark but keeps its case and spaces.
TEST(SetupCommandTest, SwitchTable)
{
    struct Case {
        std::vector<std::string> arguments;
        SetupCommand::Action action;
        bool embedding;
        std::string name;
    };
    // Embedding only sets a flag and the reading goes on, while a register switch ends it: with
    // "-Embedding", "-RegServer", "-UnregServer" the flag is set and RegServer wins.
    const std::vector<Case> cases{
        {{}, SetupCommand::Run, false, ""},
        {{"/regserver"}, SetupCommand::RegServer, false, ""},
        {{"-UNREGSERVER"}, SetupCommand::UnregServer, false, ""},
        {{"-Uninstall", "-Tavenora"}, SetupCommand::Uninstall, false, "Tavenora"},
        {{"/uninstall", "word", "/Tavenora Beta"}, SetupCommand::Uninstall, false, "Tavenora Beta"},
        {{"-Uninstall"}, SetupCommand::Uninstall, false, ""},
        {{"-Embedding", "-NoUpdate"}, SetupCommand::Run, true, ""},
        {{"-NoUpdate", "/EMBEDDING"}, SetupCommand::Run, true, ""},
        {{"-NoUpdate"}, SetupCommand::Run, false, ""},
        // Left to right: what comes first decides.
        {{"-Embedding", "-RegServer", "-UnregServer"}, SetupCommand::RegServer, true, ""},
        {{"Embedding", "-", "/", "RegServer"}, SetupCommand::Run, false, ""},
    };
    for (const Case& c : cases) {
        // Names the failing row by its arguments, since the checks share the same source lines.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const SetupCommand command = ParseSetupCommand(c.arguments);
        EXPECT_EQ(c.action, command.action);
        EXPECT_EQ(c.embedding, command.embedding);
        EXPECT_EQ(c.name, command.uninstallName);
    }
}

// The result depends on an exact comparison with VARIANT_TRUE, not on being nonzero: the value 1
// gives S_FALSE. The variable must come back unchanged, and a null pointer gives E_POINTER.
TEST(ApplicationFinderTest, IsProcessOnlyEchoesTheCallersVariable)
{
    com::ComModule module{"finder_tests"};
    auto finder = com::makeObject<CApplicationFinder>(module);
    struct Case {
        com::VARIANT_BOOL in;
        HRESULT result;
    };
    for (const Case& c : {Case{com::VARIANT_TRUE, com::S_OK}, Case{com::VARIANT_FALSE, com::S_FALSE}, Case{com::VARIANT_BOOL(1), com::S_FALSE}}) {
        com::VARIANT_BOOL value = c.in;
        EXPECT_EQ(c.result, finder->IsProcess(&value));
        EXPECT_EQ(c.in, value);
    }
    EXPECT_EQ(com::E_POINTER, finder->IsProcess(nullptr));
}

// Gives each test a temporary folder as its home. The folder must be declared before the variable
// that takes its path, because members are built in order of declaration and destroyed in reverse.
class SetupRegistrationTest : public ::testing::Test {
protected:
    testkit::TempDir home{"setup-reg"};
    testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
};

// Registers the server in a store that already holds foreign values, checks the entries one by
// one, then expects removal to restore the exact earlier content.
TEST_F(SetupRegistrationTest, RegisterThenUnregisterLeavesTheStoreAsItWas)
{
    Registry& store = Registry::standard();
    // What others keep in the same keys stays.
    RegKey classes, software;
    ASSERT_EQ(platform::ERROR_SUCCESS, store.createKey(platform::HKEY_CURRENT_USER, "Software\\Classes\\CLSID", classes));
    store.setString(classes, "other", "kept");
    ASSERT_EQ(platform::ERROR_SUCCESS, store.createKey(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\AppID", software));
    store.setString(software, "other", "kept");
    // Taken after the foreign values are written, so the later comparison also fails if
    // unregistering removes or changes them.
    const std::string before = testkit::registryDump(store.folder());

    const std::string self = "/opt/tavenora/TNSetup";
    ASSERT_EQ(com::S_OK, RegisterSetupServer(self));
    const std::string install = "Software\\Classes\\CLSID\\{B771BB87-09BD-434C-ACEC-208BABC05D42}";
    const std::string finder = "Software\\Classes\\CLSID\\{A944954E-EC98-4A45-8BD0-99EE3F5C17CC}";
    const std::string appId = "{75C3928E-A6C6-44CD-A16E-5658AC83B464}";
    // Both classes name the same program as their local server. An empty name reads the key's
    // default value.
    EXPECT_EQ(self, StoreValue(platform::HKEY_CURRENT_USER, install + "\\LocalServer32", ""));
    EXPECT_EQ(self, StoreValue(platform::HKEY_CURRENT_USER, finder + "\\LocalServer32", ""));
    EXPECT_EQ(appId, StoreValue(platform::HKEY_CURRENT_USER, install, "AppID"));
    // One identifier serves as both application and type library id, so the class, the AppID key,
    // the TypeLib key and the interfaces must agree on it.
    EXPECT_EQ(appId, StoreValue(platform::HKEY_CURRENT_USER, install + "\\TypeLib", ""));
    EXPECT_EQ("TNSetup.TNInstall.1.18", StoreValue(platform::HKEY_CURRENT_USER, install + "\\ProgID", ""));
    EXPECT_EQ("TNSetup.TNInstall", StoreValue(platform::HKEY_CURRENT_USER, install + "\\VersionIndependentProgID", ""));
    // CurVer leads from the version-independent name to the versioned one, so it must equal the
    // ProgID value checked above.
    EXPECT_EQ("TNSetup.TNInstall.1.18",
              StoreValue(platform::HKEY_CURRENT_USER, "Software\\Classes\\TNSetup.TNInstall\\CurVer", ""));
    EXPECT_EQ(appId, StoreValue(platform::HKEY_CURRENT_USER, "Software\\Classes\\AppID\\TNSetup_V01.EXE", "AppID"));
    EXPECT_EQ(self, StoreValue(platform::HKEY_CURRENT_USER, "Software\\Classes\\TypeLib\\" + appId + "\\1.0\\0\\win32", ""));
    // The interface keys have to point at the type library registered above; the identifier
    // streamed at the end shows which one failed.
    for (const char* iid : {"{2FB15346-43B8-4005-9927-42CB5ECCE9F1}", "{F097F0E4-0EBD-489D-8733-909341384366}",
                            "{5E39CFA4-56C5-40C7-BCA7-6CB6C6E4CBEC}"})
        EXPECT_EQ(appId, StoreValue(platform::HKEY_CURRENT_USER, std::string("Software\\Classes\\Interface\\") + iid +
                                                               "\\TypeLib", "")) << iid;
    // The elevation entries.
    EXPECT_EQ("dword 1", StoreValue(platform::HKEY_LOCAL_MACHINE, install + "\\Elevation", "Enabled"));
    EXPECT_EQ("@" + self + ",-101", StoreValue(platform::HKEY_LOCAL_MACHINE, install, "LocalizedString"));
    EXPECT_EQ("", StoreValue(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\AppID\\TNSetup_V01.exe", "Dllgurrogate"));

    // The CLSID and AppID parents hold the foreign values, so only the server's own entries
    // beneath them may go.
    ASSERT_EQ(com::S_OK, UnregisterSetupServer(self));
    EXPECT_EQ(before, testkit::registryDump(store.folder()));
    // Unregistering twice is no error.
    EXPECT_EQ(com::S_OK, UnregisterSetupServer(self));
}

}  // namespace
}  // namespace tn::setup
