#pragma once
// What the starter's tests share: the setup tests' private home with devservice, a fake setup
// server registered for the install class, the main program's stand-in on the window bus,
// and one CVersionCheck.

#include "platform/Process.h"
#include "platform/WinBus.h"
#include "setup/tests/SetupTestKit.h"
#include "starter/CVersionCheck.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tn::startertest {

class StarterTest : public setuptest::SetupTest {
protected:
    StarterTest();
    ~StarterTest() override;

    testkit::ScopedEnv webHost{"TAVENORA_WEB_HOST", "127.0.0.1"};
    testkit::ScopedEnv online{"TAVENORA_ONLINE", "1"};
    std::filesystem::path fake = home.path() / "fake-setup";
    com::ComPtr<starter::CVersionCheck> check;

    // The scrambled address of devservice's file NAME, as a page passes it.
    com::BStr scrambled(const std::string& name) const;
    // The fake setup server: registered for the install class (elevation allowed).
    void registerFakeSetup();
    void answerSetup(const std::string& answer);
    std::vector<std::string> setupCalls() const;
    // tn-host playing a page's script (on a page of the service's domain), with `env` on top of
    // ours; its output lines.
    std::vector<std::string> pageScript(const std::vector<std::string>& script, const std::vector<std::string>& env = {});
    // The error codes of the reports devservice got, in order.
    std::vector<std::string> reportCodes();

    // The main program's stand-in (tn_winbus_child) with its log; ended by the destructor.
    std::filesystem::path mainLog = home.path() / "main.log";
    std::optional<platform::Process> mainProgram;
    void startMainProgram();
    std::vector<std::string> mainLines() const;
    void endMainProgram();
};

// The built main program's surroundings: devservice on loopback, loopback ports of its own,
// offscreen windows; whatever main program runs when the test ends is ended.
class MainProgramTest : public StarterTest {
protected:
    ~MainProgramTest() override;

    testkit::ScopedEnv serviceHost{"TAVENORA_SERVICE_HOST", "127.0.0.1"};
    testkit::ScopedEnv bind{"TAVENORA_BIND_ADDRESS", "127.0.0.1"};
    testkit::ScopedEnv udp{"TAVENORA_UDP_PORT", std::to_string(FreePort(true))};
    testkit::ScopedEnv tcp{"TAVENORA_TCP_PORT", std::to_string(FreePort(false))};
    testkit::ScopedEnv qpa{"QT_QPA_PLATFORM", "offscreen"};
    testkit::ScopedEnv prompts{"TAVENORA_PROMPT_LOG", (home.path() / "prompts.log").string()};

    static uint16_t FreePort(bool udp);
    // devservice's request targets, one a line.
    std::string requestList();
    // The log-in requests made with a token.
    size_t logIns(const std::string& token);
};

// "copydata DWDATA SIZE HASH" as the stand-in logs a WM_COPYDATA.
std::string Logged(uint64_t dwData, std::string_view bytes);

}  // namespace tn::startertest
