// End to end: devservice serves an install description and two packages; the harness runs the
// install in its own process with the scripted windows: files land under install\Common and
// install\<setupName>, a program server and a library are registered, the program starts with
// the token alone; a second run downloads nothing; a run killed while it unpacks is repaired by
// the next one.

#include "devservice/DevService.h"
#include "platform/Process.h"
#include "setup/CFileDigest.h"
#include "setup/tests/SetupTestKit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>

namespace tn::setuptest {
namespace {

namespace fs = std::filesystem;

// The installed program, named after this process: the wait for it to end looks machine-wide.
const std::string kProgram = PidName("e2eprog");

class E2eInstall : public ::testing::Test {
protected:
    testkit::TempDir home{"e2e-setup"};
    testkit::TempDir files{"e2e-files"};
    devservice::DevService service;

    void SetUp() override
    {
        ASSERT_TRUE(service.start("127.0.0.1", 0));
        service.files().setFolder(files.path());
    }
    void TearDown() override { service.stop(); }

    std::string url(const std::string& name) const
    {
        return "http://127.0.0.1:" + std::to_string(service.port()) + "/" + name;
    }
    fs::path install() const { return home / "data/Tavenora"; }

    // The description and packages of one release: `tag` goes into every data file.
    void publish(const std::string& tag)
    {
        std::string big;
        for (int i = 0; i < 20000; ++i)
            big += tag + " line " + std::to_string(i) + "\n";
        ASSERT_TRUE(WriteZip(files / "common.zip", {{"lib.so", FileBytes(TestLibrary()), 0755},
                                                    {"data/big.txt", big},
                                                    {"readme.txt", "readme " + tag}}));
        ASSERT_TRUE(WriteZip(files / "main.zip", {{kProgram, FileBytes(TestProgram()), 0755},
                                                  {"extra.dat", "extra " + tag}}));
        auto md5 = [](const std::string& text) {
            testkit::TempDir dir("md5");
            testkit::writeFile(dir / "f", text);
            setup::CFileDigest d;
            d.ComputeNative(dir / "f");
            return d.text();
        };
        std::ofstream(files / "setup.xml")
            << "<?xml version='1.0' encoding='UTF-8'?>\n"
               "<setup setupName='E2eSetup' rootInstallPath='CSIDL_PROGRAM_FILES' installPath='Tavenora' "
               "regPath='SOFTWARE\\E2e' version='"
            << tag << "'>"
            << "<commonItems installInfo='common'><i name='Common\\lib.so' isRegistry='1'/>"
               "<i name='Common\\data\\big.txt' md5='"
            << md5(big) << "'/><i name='Common\\readme.txt' md5='" << md5("readme " + tag)
            << "'/></commonItems>"
               "<anotherItems installInfo='main'><i name='E2eSetup\\"
            << kProgram << "' isRegistry='1'/>"
               "<i name='E2eSetup\\extra.dat' md5='"
            << md5("extra " + tag)
            << "'/></anotherItems>"
               "<installInfos><p name='common' pos='"
            << url("common.zip") << "'/><p name='main' pos='" << url("main.zip") << "'/></installInfos></setup>";
    }

    // Runs the harness; its exit code (nullopt when it did not end in time).
    std::optional<int> runHarness(const std::vector<std::string>& extra = {}, platform::Process* keep = nullptr)
    {
        std::vector<std::string> argv{TN_SETUP_HARNESS, url("setup.xml"), "E2E target", kProgram, "TOKEN-123"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        platform::SpawnOptions options;
        options.env = {{"TAVENORA_HOME", home.path().string()},
                       {"TAVENORA_PROMPT_ANSWERS", "prompt=ok"},
                       {"TAVENORA_PROMPT_LOG", (home / "prompts").string()},
                       {"PATH", RegsvrFolder().string() + ":" + std::getenv("PATH")}};
        options.stdoutPath = (home / "harness.out").string();
        options.appendOutput = true;
        platform::Process local;
        platform::Process& p = keep ? *keep : local;
        if (!p.spawn(argv, options))
            return std::nullopt;
        if (keep)
            return 0;
        const auto status = p.waitFor(120000);
        // The program it started has run and ended (no file of its half-written).
        WaitUntil([] { return !setup::FindRunningProcess(kProgram); });
        return status;
    }

    int packageRequests() const
    {
        int n = 0;
        for (const auto& r : service.requests())
            n += r.target.ends_with(".zip");
        return n;
    }

    // Every file below the install folder, relative.
    std::set<std::string> installed() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(install()))
            names.insert(fs::relative(e.path(), install()).string());
        return names;
    }

    void expectRelease(const std::string& tag)
    {
        EXPECT_EQ("readme " + tag, FileBytes(install() / "Common/readme.txt"));
        EXPECT_EQ("extra " + tag, FileBytes(install() / "E2eSetup/extra.dat"));
        EXPECT_TRUE(FileBytes(install() / "Common/data/big.txt").starts_with(tag + " line 0\n"));
        EXPECT_EQ(FileBytes(TestProgram()), FileBytes(install() / "E2eSetup" / kProgram));
    }
};

TEST_F(E2eInstall, InstallsRegistersStartsAndRepairsAKilledRun)
{
    publish("r1");
    ASSERT_EQ(0, runHarness()) << FileBytes(home / "harness.out");
    expectRelease("r1");
    EXPECT_TRUE(fs::exists(install() / "Common/lib.so.registered"));
    EXPECT_EQ("regserver\n", FileBytes(install() / "E2eSetup" / (kProgram + ".log")));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(install() / "E2eSetup" / (kProgram + ".started")); }));
    EXPECT_EQ("TOKEN-123\n", FileBytes(install() / "E2eSetup" / (kProgram + ".started")));
    const auto prompts = ReadPromptLog(home / "prompts");
    ASSERT_EQ(1u, prompts.size());
    EXPECT_EQ("prompt", prompts[0].id);
    EXPECT_EQ("ok", prompts[0].answer);
    EXPECT_EQ("E2E target 프로그램을 설치하시겠습니까?", prompts[0].text);
    EXPECT_EQ(2, packageRequests());
    const std::set<std::string> complete = installed();
    EXPECT_FALSE(complete.count("Temp"));

    // Nothing changed: nothing is downloaded or registered again.
    ASSERT_EQ(0, runHarness()) << FileBytes(home / "harness.out");
    EXPECT_EQ(2, packageRequests());
    EXPECT_EQ("regserver\n", FileBytes(install() / "E2eSetup" / (kProgram + ".log")));
    EXPECT_EQ(complete, installed());

    // A new release, and a run killed after unpacking two entries.
    publish("r2");
    platform::Process killed;
    ASSERT_EQ(0, runHarness({"--pause-after", "2", (home / "paused").string()}, &killed));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home / "paused"); }, std::chrono::seconds(60)));
    killed.kill(SIGKILL);
    killed.waitFor();
    EXPECT_TRUE(fs::exists(install() / "Temp/Common"));
    EXPECT_EQ("readme r1", FileBytes(install() / "Common/readme.txt"));

    ASSERT_EQ(0, runHarness()) << FileBytes(home / "harness.out");
    expectRelease("r2");
    EXPECT_EQ(complete, installed());  // the same files, nothing left over
}

}  // namespace
}  // namespace tn::setuptest
