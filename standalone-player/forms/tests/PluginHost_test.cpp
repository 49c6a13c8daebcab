// The plug-in host over copies of the loader's test plug-ins in a temporary "sa" folder: the
// list and its order, stepping, names kept upper-case, libraries that fail, the pane's size,
// rotation by frames, and swaps while the render thread feeds the plug-in.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standalone-player/forms/PluginHost.h"
#include "standalone-player/sprites/tests/SpriteFixture.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

class PluginHostTest : public testing::SpriteWindowTest {
protected:
    PluginHostTest() { fs::create_directories(sa); }

    void Copy(const char* from, const std::string& name) { fs::copy_file(from, sa / name); }
    CSurface& Pane(int w = 120, int h = 60) {
        window.CreateTextSprite(61, 0, w, h, CSprite::kPlain, 1);
        CSurface& pane = window.GetSprite(61)->Image();
        host.SetPane(&pane, nullptr);
        return pane;
    }
    std::string Log() { return fs::exists(log) ? testkit::readFile(log) : std::string(); }

    fs::path sa = dir / "sa";
    fs::path log = dir / "calls.log";
    testkit::ScopedEnv logEnv{"TN_VIS_TEST_LOG", log.string()};
    std::string mainSA;
    CPluginHost host{window, sa, mainSA};
};

TEST_F(PluginHostTest, ListIgnoresCaseSortsUpperCasedAndStopsAt256) {
    for (const char* name : {"b.sa", "A.SA", "c.Sa", "readme.txt", "x.sab"}) testkit::writeFile(sa / name, "");
    fs::create_directories(sa / "d.sa");
    EXPECT_EQ(CPluginHost::ListPlugins(sa), (std::vector<std::string>{"A.SA", "b.sa", "c.Sa"}));
    EXPECT_TRUE(CPluginHost::ListPlugins(dir / "missing").empty());
    for (int i = 0; i < 300; ++i) testkit::writeFile(sa / ("p" + std::to_string(i) + ".sa"), "");
    EXPECT_EQ(CPluginHost::ListPlugins(sa).size(), 256u);
}

TEST_F(PluginHostTest, NextAndPreviousStepFromMainSAKeptUpperCase) {
    Make();
    Pane();
    for (const char* n : {"A.SA", "B.SA", "C.SA"}) Copy(TN_VIS_WHOLE, n);
    mainSA = "c.sa";
    EXPECT_EQ(host.SelectPlugin(+1), 1);
    EXPECT_EQ(mainSA, "A.SA");
    EXPECT_TRUE(host.Loaded());
    EXPECT_EQ(host.Plugin()->name(), "Tester");
    mainSA = "c.sa";
    EXPECT_EQ(host.SelectPlugin(-1), 1);
    EXPECT_EQ(mainSA, "B.SA");
    EXPECT_EQ(host.SelectPlugin(0), 1);
    EXPECT_EQ(mainSA, "B.SA");
    // Each swap ended the old one before the new one began.
    const std::string calls = Log();
    EXPECT_EQ(calls.find("Initialize\nInitialize"), std::string::npos) << calls;
    host.UnloadPlugin();
    EXPECT_FALSE(host.Loaded());
    EXPECT_EQ(Log().substr(Log().size() - 10), "Terminate\n");
}

TEST_F(PluginHostTest, MixedCaseFilesLoadByTheirRealNames) {
    Make();
    Pane();
    Copy(TN_VIS_WHOLE, "Mixed.Sa");
    mainSA = "mixed.sa";
    EXPECT_EQ(host.SelectPlugin(0), 1);
    EXPECT_EQ(mainSA, "MIXED.SA");
}

TEST_F(PluginHostTest, FailingLibrariesAreWalkedOnceAndNeverLoop) {
    Make();
    Pane();
    // An empty folder: none.
    mainSA = "A.SA";
    EXPECT_EQ(host.SelectPlugin(+1), 0);
    EXPECT_FALSE(host.Loaded());
    // One file that is no library: the next one loads.
    testkit::writeFile(sa / "A.SA", "not a library");
    Copy(TN_VIS_WHOLE, "B.SA");
    EXPECT_EQ(host.LoadPlugin("A.SA"), 1);
    EXPECT_EQ(mainSA, "B.SA");
    // None loads: the walk ends with none.
    fs::remove(sa / "B.SA");
    testkit::writeFile(sa / "B.SA", "junk");
    EXPECT_EQ(host.LoadPlugin("A.SA"), 0);
    EXPECT_FALSE(host.Loaded());
    EXPECT_FALSE(host.Error().empty());
}

TEST_F(PluginHostTest, AMissingExportOrARefusalLeavesNoPlugin) {
    Make();
    Pane();
    Copy(TN_VIS_NO_ANALYZE, "no-Analyze.sa");
    Copy(TN_VIS_REFUSE, "refuse.sa");
    Copy(TN_VIS_WHOLE, "whole.sa");
    EXPECT_EQ(host.LoadPlugin("whole.sa"), 1);
    EXPECT_EQ(host.LoadPlugin("no-Analyze.sa"), 0);
    EXPECT_FALSE(host.Loaded());
    EXPECT_NE(host.Error().find("Analyze"), std::string::npos);
    EXPECT_EQ(host.LoadPlugin("refuse.sa"), 0);
    EXPECT_FALSE(host.Loaded());
    EXPECT_EQ(mainSA, "REFUSE.SA");
    // The window's analyse entry went with it: a frame calls nothing.
    window.RenderFrame();
}

// The text a plug-in hands out may be read-only: the host copies its lines and never writes.
TEST_F(PluginHostTest, AReadOnlyInformationTextIsOnlyRead) {
    Make();
    Pane();
    Copy(TN_VIS_READONLY, "R.SA");
    Copy(TN_VIS_WHOLE, "W.SA");
    ASSERT_EQ(host.LoadPlugin("R.SA"), 1);
    EXPECT_EQ(host.Plugin()->name(), "Tester");
    EXPECT_EQ(host.Plugin()->author(), "Nobody");
    EXPECT_EQ(host.Plugin()->homePage(), "plugins.example");
    window.SetVisOn(true);
    window.RenderFrame();
    EXPECT_EQ(host.SelectPlugin(+1), 1);
    EXPECT_EQ(mainSA, "W.SA");
    EXPECT_EQ(host.SelectPlugin(-1), 1);
    host.UnloadPlugin();
    EXPECT_EQ(Log().find("overwritten"), std::string::npos) << Log();
    EXPECT_EQ(Log().substr(Log().size() - 10), "Terminate\n");
}

TEST_F(PluginHostTest, APaneTooSmallLoadsNothing) {
    Make();
    Copy(TN_VIS_WHOLE, "A.SA");
    Pane(16, 60);
    EXPECT_EQ(host.LoadPlugin("A.SA"), 0);
    Pane(17, 23);
    EXPECT_EQ(host.LoadPlugin("A.SA"), 0);
    EXPECT_EQ(Log().find("Initialize"), std::string::npos);
    Pane(17, 24);
    EXPECT_EQ(host.LoadPlugin("A.SA"), 1);
}

TEST_F(PluginHostTest, RotationCountsTheFramesTheTicksCarry) {
    Make();
    Pane();
    for (const char* n : {"A.SA", "B.SA"}) Copy(TN_VIS_WHOLE, n);
    ASSERT_EQ(host.LoadPlugin("A.SA"), 1);
    // 30 s at 20 frames a second: the 601st frame steps, whichever ticks carry them.
    int frames = 0;
    while (frames + 7 <= 595) {
        EXPECT_FALSE(host.TickPluginRotation(7, 30, 20));
        frames += 7;
    }
    EXPECT_FALSE(host.TickPluginRotation(600 - frames, 30, 20));
    EXPECT_EQ(mainSA, "A.SA");
    EXPECT_TRUE(host.TickPluginRotation(1, 30, 20));
    EXPECT_EQ(mainSA, "B.SA");
    EXPECT_FALSE(host.TickPluginRotation(1000, 0, 20));  // rotation off
    EXPECT_FALSE(host.TickPluginRotation(1000, -1, 20));  // per song: not by time
}

TEST_F(PluginHostTest, SwapsWhileTheRenderThreadFeedsThePlugin) {
    Make(160, 120, 40);
    Pane();
    for (const char* n : {"A.SA", "B.SA", "C.SA"}) Copy(TN_VIS_WHOLE, n);
    window.SetVisOn(true);
    ASSERT_EQ(host.LoadPlugin("A.SA"), 1);
    window.StartRenderThread();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(host.SelectPlugin(i % 3 == 2 ? -1 : +1), 1);
        // A frame or two on each plug-in.
        const uint64_t before = window.Frames();
        for (int wait = 0; wait < 400 && window.Frames() < before + 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    window.StopRenderThread();
    EXPECT_NE(Log().find("Analyze"), std::string::npos);
}

}  // namespace
}  // namespace tn::lumeo
