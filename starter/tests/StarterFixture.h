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
    // The error codes of the reports devservice got, in order.
    std::vector<std::string> reportCodes();

    // The main program's stand-in (tn_winbus_child) with its log; ended by the destructor.
    std::filesystem::path mainLog = home.path() / "main.log";
    std::optional<platform::Process> mainProgram;
    void startMainProgram();
    std::vector<std::string> mainLines() const;
    void endMainProgram();
};

// "copydata DWDATA SIZE HASH" as the stand-in logs a WM_COPYDATA.
std::string Logged(uint64_t dwData, std::string_view bytes);

}  // namespace tn::startertest
