#pragma once
// What the setup tests share: zip archives made with minizip's zip.h, windows and steps that
// record what the install asks of them, and a private home with the service stand-in serving a
// folder of files.

#include "devservice/DevService.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "setup/CTNInstall.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tn::setuptest {

struct ZipSpec {
    std::string name;     // as stored (any separator)
    std::string content;
    uint32_t mode = 0644;  // Unix permission bits
    bool symlink = false;  // store as a link whose target is the content
    uint32_t dosDate = 0x58A68C21;  // 2024-05-06 17:33:02
    bool utf8 = false;     // mark the name as UTF-8
};

// An archive of the entries, made on Unix; false when minizip refuses.
bool WriteZip(const std::filesystem::path& path, const std::vector<ZipSpec>& entries);

// A local time (isdst left to the system).
std::tm LocalTm(int year, int month, int day, int hour, int minute, int second);

// The bytes of a file.
std::string FileBytes(const std::filesystem::path& path);

// A UTF-8 text as UTF-16.
std::u16string Wide(const std::string& utf8);

// A value of the store as text: a string as it stands, a DWORD as "dword N"; "<none>" when the
// key or the value is missing.
std::string StoreValue(platform::RegKey root, const std::string& path, const std::string& name);

// Waits (bounded) until `done` holds, checking every 10 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20));

// Runs `work` on a thread of its own and waits (bounded) for it to end; false when it did not,
// so that work that hangs fails its test instead of hanging it (the thread is left behind).
bool EndsWithin(std::function<void()> work, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The lines "id\tanswer\ttext" of a prompt log, split.
struct PromptLine {
    std::string id, answer, text;
};
std::vector<PromptLine> ReadPromptLog(const std::filesystem::path& path);

// Processes a test started, ended (SIGTERM, then SIGKILL) when the test leaves, so that none
// outlives it holding the test's output open.
struct Processes : std::vector<std::unique_ptr<platform::Process>> {
    ~Processes();
    platform::Process& start(const std::vector<std::string>& argv);  // check isRunning()
};

// Windows that answer from a table (the dialogs OK unless told) and record everything.
class FakeUi : public setup::SetupUi {
public:
    struct Box {
        std::string id, text, caption;
        setup::BoxOwner owner;
    };
    std::map<std::string, std::string> answers;  // id -> "ok", "yes", "cancel"...
    std::vector<Box> boxes;
    std::vector<std::string> dialogs;  // "prompt", "agree"
    std::vector<std::string> statuses;  // UTF-8
    std::vector<int> positions;         // after each step
    bool created = false, shown = false;
    int hides = 0;
    // Called with each status (UTF-8) as it is set: what the user or another client does while
    // the install runs.
    std::function<void(const std::string&)> onStatus;

    setup::BoxAnswer MessageBox(std::string_view id, const std::string& text, const std::string& caption,
                                setup::BoxButtons buttons, setup::BoxOwner owner) override;
    int InstallPrompt(const std::string& targetName, const std::string& backgroundUrl) override;
    int Agreement(const std::string& agreeTextUrl, const std::string& backgroundUrl) override;
    void CreateProgress() override
    {
        created = true;
        position_ = 0;
    }
    void ShowProgress(const std::string&) override { shown = true; }
    void HideProgress() override
    {
        shown = false;
        ++hides;
    }
    void SetStatus(const std::string& text) override;
    void StepProgress(int step) override;

    std::vector<std::string> boxIds() const;

private:
    int position_ = 0;
};

// Steps that record their calls and answer as told.
class FakeSteps : public setup::InstallSteps {
public:
    bool path = true, registry = true, shortcuts = true;
    std::vector<std::string> calls;

    bool AddToUserPath(setup::CTNInstall&) override;
    bool WriteProductRegistry(setup::CTNInstall&) override;
    bool CreateShortcuts(setup::CTNInstall&) override;
    void AddFirewallRule(setup::CTNInstall&, const setup::InstallItem& item) override;
};

// A private home (registry, special folders), devservice serving `files`, and the error-log
// address pointing at it.
class SetupTest : public ::testing::Test {
protected:
    SetupTest();
    ~SetupTest() override;

    testkit::TempDir home{"setup"};
    testkit::ScopedEnv homeEnv{"TAVENORA_HOME", home.path().string()};
    testkit::TempDir files{"setup-files"};
    devservice::DevService service;
    std::optional<testkit::ScopedEnv> makerHost, httpPort;
    std::string marker;

    // "http://127.0.0.1:PORT/NAME": the file NAME of `files`.
    std::string url(const std::string& name) const;
    // The install folder as the description below names it, in the current home (native).
    std::filesystem::path installDir() const;
    // A description with the given root attributes (besides setupName, rootInstallPath,
    // installPath, regPath) and children, written to `files` as NAME.
    void writeDescription(const std::string& name, const std::string& attributes, const std::string& children);
    // HKLM\SOFTWARE\TestProduct values.
    void setInstalled(const std::string& version, const std::string& agreeVersion = {});
    // How many lines the run log got since the test began that contain `needle`.
    int logCount(const std::string& needle) const;
    // The run log's messages since the test began, or since it wrote `marker` again (the part
    // in brackets, UTF-8).
    std::vector<std::string> logSince() const;

    static constexpr char kSetupName[] = "TestSetup";
    static constexpr char kRegPath[] = "SOFTWARE\\TestProduct";
};

// Where the test programs are.
std::filesystem::path TestProgram();
std::filesystem::path TestLibrary();
std::filesystem::path RegsvrFolder();

// A name for a program a test runs, `stem` and this process's id: the uninstall and
// FindRunningProcess find programs by file name machine-wide, so a run of these tests from another
// build neither takes this run's programs for its own nor ends them (they match by the program's
// file path, which has no length limit).
std::string PidName(const std::string& stem, const std::string& extension = "");

}  // namespace tn::setuptest
