// TNCheck as a page uses it: tn-regsvr registers libTNCheck.so, tn-host plays a page's
// script against devservice and the fake setup server, and unregistering gives the store
// back as it was.

#include "starter/tests/StarterFixture.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "tools/testkit/ChildProcess.h"

namespace tn::startertest {
namespace {

namespace fs = std::filesystem;

class E2eStarter : public StarterTest {
protected:
    int run(const std::vector<std::string>& argv, std::vector<std::string>* lines = nullptr)
    {
        tn::testing::ChildProcess child;
        EXPECT_TRUE(child.start(argv, {}));
        child.closeInput();
        while (auto line = child.readLine())
            if (lines)
                lines->push_back(*line);
        return child.wait(60000).value_or(-1);
    }

    std::vector<std::string> host(const std::vector<std::string>& script)
    {
        std::string text;
        for (const auto& l : script)
            text += l + "\n";
        testkit::writeFile(home / "script.txt", text);
        std::vector<std::string> lines;
        EXPECT_EQ(0, run({TN_HOST_EXE, "--page-url", "http://www.tavenora.example/start", (home / "script.txt").string()},
                         &lines));
        return lines;
    }

    std::string storeDump() const
    {
        std::string dump;
        for (const char* hive : {"HKCU.reg", "HKLM.reg"})
            if (fs::exists(home / "registry" / hive))
                dump += testkit::readFile(home.path() / "registry" / hive);
        return dump;
    }

    static std::optional<std::string> classesText(const std::string& key, const std::string& name)
    {
        auto& reg = platform::Registry::standard();
        platform::RegKey k;
        if (reg.openKey(platform::HKEY_CLASSES_ROOT, key, k) != platform::ERROR_SUCCESS)
            return std::nullopt;
        platform::RegValue v;
        if (reg.getValue(k, name, v) != platform::ERROR_SUCCESS)
            return std::nullopt;
        return std::string(v.data.begin(), std::find(v.data.begin(), v.data.end(), '\0'));
    }
};

TEST_F(E2eStarter, RegisteredThenScriptedByAPageThenUnregistered)
{
    registerFakeSetup();
    writeDescription("n.xml", "version='2.0'", "");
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
    EXPECT_EQ("", classesText("AppID", "DLLSurrogate"));
    EXPECT_EQ("", classesText("AppID\\TNCheck_V01.DLL", "AppID"));

    // The address as the service scrambles it.
    std::vector<std::string> scrambledLines;
    ASSERT_EQ(0, run({TN_DEVSERVICE_EXE, "--scramble-url", url("n.xml")}, &scrambledLines));
    ASSERT_EQ(1u, scrambledLines.size());
    const com::BStr address = scrambled("n.xml");
    EXPECT_EQ(std::string(address.begin(), address.end()), scrambledLines[0]);
    const std::string quoted = "\"" + scrambledLines[0] + "\"";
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
    EXPECT_EQ((std::vector<std::string>{"StartSetup|Tavenora|" + url("n.xml") + "|tavenora|tokenA"}), setupCalls());
    // The host's own run log went with its report of the failed load.
    ASSERT_EQ((std::vector<std::string>{"ffffffff"}), reportCodes());
    const std::string log = service.errorReports().reports()[0].field("LOGCONTENT").value_or("");
    EXPECT_NE(std::string::npos, log.find("XML Pasing Failed"));

    ASSERT_EQ(0, run({TN_REGSVR_EXE, "/s", "/u", TN_CHECK_LIBRARY}));
    EXPECT_EQ(before, storeDump());
}

}  // namespace
}  // namespace tn::startertest
