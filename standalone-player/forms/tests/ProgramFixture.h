/*
 * Lets a test drive a whole LumeoProgram without sound or a desktop. The fixture fills a temporary
 * folder with the skin, StartProgram starts the program on it, and Route and Menu then send input
 * through RouteCommand. What the program asks of its engine lands as text in the shared calls
 * list, which tests clear and compare.
 */
#pragma once
// lumeo's program offscreen on the default skin drawn at build time, with its real pages and
// a mixer that records what it is asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtUiPump.h"
#include "standalone-player/forms/LumeoProgram.h"
#include "tools/testkit/TestKit.h"
#include "ui/tests/QtTestApp.h"

namespace tn::lumeo::testing {

class RecordingEngine : public PlayerEngine {
public:
    float position = 0;
    // Keeps a reference to the caller's list, so the list must outlive the engine.
    explicit RecordingEngine(std::vector<std::string>& calls) : calls_(calls) {}
    void QueuePlay(const std::string& path) override { calls_.push_back("play " + path); }
    void QueueStopAndPlay(const std::string& path) override { calls_.push_back("stopplay " + path); }
    void QueueCrossfadeOut() override { calls_.push_back("out"); }
    void QueueFadeOut() override { calls_.push_back("fade"); }
    void QueueCrossfadeTo(float s, const std::string& path) override {
        // The seconds are cut to a whole number: 2.9 is recorded as "to 2 " and the path.
        calls_.push_back("to " + std::to_string(int(s)) + " " + path);
    }
    void RunCommands() override {}
    void StopNow() override {}
    int Rename(const std::string&) override { return 1; }
    void WaitRamps() override {}
    float Position() const override { return position; }
    void SetMixerValues(const MixerValues& v) override { values = v; ++mixerWrites; }
    MixerValues values;
    int mixerWrites = 0;

private:
    std::vector<std::string>& calls_;
};

class Control : public AppControl {
public:
    void PostQuit(int) override {}
    void AddTrayIcon(const std::string&) override { ++starts; }
    void RemoveTrayIcon() override {}
    void WindowShown(bool) override {}
    void CaptionChanged(const std::string&) override {}
    void OpenInBrowser(const std::string&) override {}
    int starts = 0;  // one tray icon per start
};

class ProgramTest : public ::testing::Test {
protected:
    // Runs after the members are built, so core already exists when the skin files arrive; they
    // only have to be there before StartProgram.
    ProgramTest() {
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() / "skin" / "default");
        for (const auto& file : fs::directory_iterator(TN_LUMEO_SKIN_DIR))
            fs::copy_file(file.path(), dir.path() / "skin" / "default" / file.path().filename());
    }

    // Kept out of the constructor so that a test can first set environment variables or write
    // files. A failed assertion here leaves only this function, and the test body goes on.
    void StartProgram() {
        ui::testing::qtApp();
        program = std::make_unique<LumeoProgram>(core, control, [this](auto, auto) {
            auto engine = std::make_unique<RecordingEngine>(calls);
            // Borrowed: the program owns the engine, so recorder is valid only while that engine
            // lives.
            recorder = engine.get();
            return engine;
        });
        ASSERT_EQ(program->AppStartup(nullptr, kNormalStart), 1);
    }

    CPlaylist& List() { return core.Playlist(); }
    int Route(int code, int sprite, float a = float(kLeftDown), float b = 0) {
        return program->RouteCommand(code, sprite, a, b);
    }
    // The command travels as a float in the second value, with -1 in place of a sprite.
    int Menu(int command) { return Route(kMenuCommandCode, -1, 0, float(command)); }

    platform::qt::QtUiPump pump;
    testkit::TempDir dir{"lumeo-program"};
    testkit::ScopedEnv home{"TAVENORA_HOME", dir.path().string()};
    LumeoCore core{LumeoPaths{dir.path(), dir.path() / "data"}};
    Control control;
    std::vector<std::string> calls;
    RecordingEngine* recorder = nullptr;
    // Declared last, hence destroyed first, while the core, control and calls it refers to still
    // exist.
    std::unique_ptr<LumeoProgram> program;
};

}  // namespace tn::lumeo::testing
