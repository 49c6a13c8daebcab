#include "starter/tests/StarterFixture.h"

#include "devservice/DevService.h"
#include "platform/Net.h"
#include "platform/Text.h"
#include "platform/com/Registration.h"
#include "platform/com/SetupInterfaces.h"
#include "setup/RunLog.h"
#include "tools/testkit/ChildProcess.h"

#include <signal.h>

#include <fstream>
#include <sstream>

namespace tn::startertest {
namespace fs = std::filesystem;

namespace {
com::ComModule& testModule()
{
    // Built at the first use and kept until the process ends, so one module outlives the objects
    // of all the fixtures.
    static com::ComModule module("tn_starter_tests");
    return module;
}
}  // namespace

StarterTest::StarterTest()
{
    // An ofstream makes no folders, so the answer and start files could not be written without
    // this.
    fs::create_directories(fake);
    ::setenv("TN_FAKE_SETUP_DIR", fake.c_str(), 1);
    check = com::makeObject<starter::CVersionCheck>(testModule());
    // The object keeps ten lines; the tests read every line since their mark.
    setup::RunLog::instance().SetMaxLines(1000);
}

StarterTest::~StarterTest()
{
    // Released by hand, since the member itself would be destroyed only after this body has ended
    // the main program.
    check = nullptr;
    endMainProgram();
    ::unsetenv("TN_FAKE_SETUP_DIR");
}

com::BStr StarterTest::scrambled(const std::string& name) const
{
    const std::string text = devservice::DevService::ScrambleDescriptionUrl(url(name));
    // Widens char by char, which is right for ASCII text only.
    return com::BStr(text.begin(), text.end());
}

void StarterTest::registerFakeSetup()
{
    const std::string clsid = com::formatGuid(com::CLSID_CTNInstall);
    ASSERT_EQ(com::S_OK, com::applyRecords({com::classesString("CLSID\\" + clsid + "\\LocalServer32", "",
                                                               TN_STARTER_FAKE_SETUP),
                                            com::elevationRecord(com::CLSID_CTNInstall)}));
}

void StarterTest::answerSetup(const std::string& answer)
{
    std::ofstream(fake / "answer") << answer << "\n";
}

std::vector<std::string> StarterTest::setupCalls() const
{
    // With no calls file the stream fails to open and the list is empty, which tests read as no
    // call made.
    std::vector<std::string> lines;
    std::ifstream in(fake / "calls");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> StarterTest::pageScript(const std::vector<std::string>& script,
                                                 const std::vector<std::string>& env)
{
    std::string text;
    for (const auto& l : script)
        text += l + "\n";
    testkit::writeFile(home / "script.txt", text);
    std::vector<std::string> lines;
    EXPECT_EQ(0, tn::testing::RunToEnd({TN_HOST_EXE, "--page-url", "http://www.tavenora.example/start",
                                        (home / "script.txt").string()},
                                       env, &lines));
    return lines;
}

std::vector<std::string> StarterTest::reportCodes()
{
    std::vector<std::string> codes;
    for (const auto& report : service.errorReports().reports())
        codes.push_back(report.field("ERRORCODE").value_or("?"));
    return codes;
}

void StarterTest::startMainProgram()
{
    mainProgram.emplace();
    ASSERT_TRUE(mainProgram->spawn({TN_WINBUS_CHILD, mainLog.string()}));
    // The first log line shows that the child runs. A failed ASSERT leaves only this method, and
    // the test goes on.
    ASSERT_TRUE(setuptest::WaitUntil([&] { return !mainLines().empty(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(platform::FindWindow(starter::kMainFormClass, starter::kMainCaption));
}

std::vector<std::string> StarterTest::mainLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(mainLog);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void StarterTest::endMainProgram()
{
    // Also a stand-in the test had started through the starter.
    while (const platform::HWND form = platform::FindWindow(starter::kMainFormClass, starter::kMainCaption)) {
        platform::PostMessage(form, platform::WM_CLOSE);
        // Waits for this window to go before looking again, or the loop would find the same one.
        // One that stays 30 seconds ends the loop.
        if (!setuptest::WaitUntil([&] { return !platform::IsWindow(form); }, std::chrono::seconds(30)))
            break;
    }
    if (mainProgram) {
        mainProgram->terminate();
        mainProgram.reset();
    }
}

MainProgramTest::~MainProgramTest()
{
    // However the test ended, the program it started ends with it.
    if (const platform::HWND main = platform::FindWindow(starter::kMainFormClass, starter::kMainCaption)) {
        // Runs before the base destructor, so devservice is still up while the program shuts down.
        if (const auto info = platform::GetWindowInfo(main); info && ::kill(info->pid, SIGTERM) == 0)
            setuptest::WaitUntil([&] { return !platform::IsWindow(main); }, std::chrono::seconds(60));
    }
}

uint16_t MainProgramTest::FreePort(bool udp)
{
    // Port 0 lets the system pick a port. It is only known to be free at that moment, and a failed
    // bind gives 0.
    const uint32_t loopback = *platform::parseIPv4("127.0.0.1");
    if (udp) {
        platform::UdpSocket s;
        return s.bind(loopback, 0) ? s.localPort() : 0;
    }
    platform::TcpSocket s;
    return s.bind(loopback, 0) ? s.localPort() : 0;
}

std::string MainProgramTest::requestList()
{
    std::string all;
    for (const auto& r : service.requests())
        all += r.target + "\n";
    return all;
}

size_t MainProgramTest::logIns(const std::string& token)
{
    size_t n = 0;
    // Each match adds 1. The closing "&" makes the whole token count: "token" does not match
    // "uid=tokenB&".
    for (const auto& r : service.requests())
        n += r.target.starts_with("/Gate/TaveP2P/P2PLogin.php?uid=" + token + "&");
    return n;
}

std::string Logged(uint64_t dwData, std::string_view bytes)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return "copydata " + std::to_string(dwData) + " " + std::to_string(bytes.size()) + " " + std::to_string(h);
}

}  // namespace tn::startertest
