// The main page offscreen with a recording mixer and copies of the loader's whole test plug-in
// in the program's "sa" folder: the information line, the plug-in buttons and display modes,
// the rotation commands and seeking on the time display.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "standalone-player/forms/MainPage.h"
#include "standalone-player/forms/tests/ProgramFixture.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

TEST(SongInfoLines, TheStreamsFiguresInBrackets) {
    PlaylistEntry e;
    SetField(e.display, "Song-Artist");
    struct Case {
        int bitrate, channels, duration;
        const char* second;
    };
    const Case cases[] = {
        {-1, 2, 205, "[MP3]-[VBR]-[Stereo]-[03:25]"},
        {128, 2, 0, "[MP3]-[128K]-[Stereo]-[00:00]"},
        {64, 1, 3599, "[MP3]-[64K]-[Mono]-[59:59]"},
        {0, 0, 0, "[MP3]-[0K]-[Stereo]-[00:00]"},  // unreadable
    };
    for (const Case& c : cases) {
        mpeg::StreamInfo info;
        info.bitrate = c.bitrate, info.channels = c.channels, info.duration = c.duration;
        const auto lines = SongInfoLines(&e, 6, info);
        EXPECT_EQ(lines[0], "7. Song-Artist");
        EXPECT_EQ(lines[1], c.second);
    }
    EXPECT_EQ(SongInfoLines(nullptr, -1, {})[0], "Streaming Audio Player");
    // A file that cannot be read: nothing known.
    const mpeg::StreamInfo none = ReadSongInfo("/nonexistent/x.mp3");
    EXPECT_EQ(none.bitrate, 0);
    EXPECT_EQ(none.duration, 0);
}

class MainPageTest : public testing::ProgramTest {
protected:
    void Start(int plugins = 3) {
        fs::create_directories(dir.path() / "sa");
        const char* names[] = {"A.SA", "B.SA", "C.SA"};
        for (int i = 0; i < plugins; ++i) fs::copy_file(TN_VIS_WHOLE, dir.path() / "sa" / names[i]);
        StartProgram();
        page = dynamic_cast<MainPage*>(program->Page(kMainPage));
        ASSERT_NE(page, nullptr);
    }
    std::string MainSA() { return core.Settings().Text(Setting::MainSA); }

    MainPage* page = nullptr;
};

TEST_F(MainPageTest, StartsWithThePluginAndTheEmptyInformationLine) {
    core.Settings().SetText(Setting::MainSA, "c.sa");
    core.Settings().Save();
    Start();
    EXPECT_TRUE(page->Host()->Loaded());
    EXPECT_EQ(MainSA(), "C.SA");
    EXPECT_EQ(page->InfoLines()[0], "Streaming Audio Player");
    EXPECT_EQ(program->Window()->windowTitle().toStdString(), "lumeo");
    // The panel's buttons step through the folder.
    Route(kCodeButton, kSlotPluginNext);
    EXPECT_EQ(MainSA(), "A.SA");
    Route(kCodeButton, kSlotPluginPrevious);
    Route(kCodeButton, kSlotPluginPrevious);
    EXPECT_EQ(MainSA(), "B.SA");
    EXPECT_TRUE(page->Host()->Loaded());
    // The wave button shows and hides the panel.
    Route(kCodeButton, kSlotWaveButton);
    EXPECT_TRUE(page->PanelShown());
    Route(kCodeButton, kSlotWaveButton);
    EXPECT_FALSE(page->PanelShown());
}

// A skin's WINDOW line is cut to the background, and a crafted one whose edges would not fit
// an int gives the whole background; a stored position far off the screen starts at the corner.
TEST_F(MainPageTest, CraftedContentRectanglesAndPositionsStayInside) {
    struct Case {
        const char* window;
        int x, y, w, h;
    };
    const int W = 424, H = 336;  // the default background
    const Case cases[] = {
        {"WINDOW 12 24 400 300", 12, 24, 400, 300},
        {"WINDOW -10 -20 100 100", 0, 0, 90, 80},
        {"WINDOW 300 200 65536 65536", 300, 200, W - 300, H - 200},
        {"WINDOW 60000 0 100 100", 0, 0, W, H},
        {"WINDOW 2147483000 0 2000 10", 0, 0, W, H},
        {"WINDOW -2147483648 -2147483648 2147483647 2147483647", 0, 0, W, H},
    };
    core.Settings().Set(Setting::PosX, 2147483647);
    core.Settings().Set(Setting::PosY, -2147483647 - 1);
    core.Settings().Save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        testkit::writeFile(dir.path() / "skin/default/ui.txt", c.window);
        if (program) program->AppShutdown();
        program.reset();
        Start(0);
        const Group& content = *program->Sprites()->GetPage(0);
        EXPECT_EQ(program->Sprites()->Width(), W);
        EXPECT_EQ((std::array<int, 4>{content.layoutX, content.layoutY, content.width, content.height}),
                  (std::array<int, 4>{c.x, c.y, c.w, c.h}));
        EXPECT_EQ(program->Context().width, c.w);
        EXPECT_EQ(program->Window()->pos(), QPoint(0, 0));
    }
}

TEST_F(MainPageTest, DisplayModesReLayThePaneAndInitialiseThePluginAgain) {
    Start();
    CSpriteWindow& sprites = *program->Sprites();
    const int pageW = program->Context().width, pageH = program->Context().height;
    Menu(kCmdModeBackground);
    EXPECT_EQ(core.Settings().Get(Setting::MainDisplayMode), 2);
    EXPECT_EQ(sprites.GetSprite(kSlotPane)->Width(), pageW);
    EXPECT_EQ(sprites.GetSprite(kSlotPane)->Height(), pageH);
    EXPECT_EQ(sprites.CurrentBackdrop(), kSlotPane);
    EXPECT_TRUE(page->Host()->Loaded());
    Menu(kCmdModeOpaque);
    EXPECT_EQ(sprites.GetSprite(kSlotPane)->BlendEffect(), kBlendCopy);
    EXPECT_LT(sprites.GetSprite(kSlotPane)->Height(), pageH);
    EXPECT_NE(sprites.CurrentBackdrop(), kSlotPane);
    Menu(kCmdModeTransparent);
    EXPECT_EQ(sprites.GetSprite(kSlotPane)->BlendEffect(), kBlendAdd);
    EXPECT_TRUE(page->Host()->Loaded());
    // Rotation commands.
    const std::pair<int, int> rotations[] = {{kCmdRotate30, 30}, {kCmdRotate60, 60}, {kCmdRotate120, 120},
                                             {kCmdRotateSong, -1}, {kCmdRotateOff, 0}};
    for (const auto& [command, seconds] : rotations) {
        Menu(command);
        EXPECT_EQ(core.Settings().Get(Setting::MainSARotate), seconds);
    }
}

TEST_F(MainPageTest, AnEmptyPluginFolderLoadsNothing) {
    Start(0);
    EXPECT_FALSE(page->Host()->Loaded());
    Route(kCodeButton, kSlotPluginNext);
    EXPECT_FALSE(page->Host()->Loaded());
}

TEST_F(MainPageTest, DraggingOnTheTimeSeeksWithinTheSong) {
    Start(0);
    List().AddFile("/songs/a.mp3", false);
    List().SetCurrent(0);
    recorder->position = 60;
    // 40 pixels to the right from 1:00: 1:40.
    Route(kLeftDown, kSlotTimeDigit, 5, 5);
    EXPECT_TRUE(page->Dragging());
    Route(kMouseMove, kSlotTimeDigit, 45, 5);
    calls.clear();
    Route(kLeftUp, kSlotTimeDigit, 45, 5);
    EXPECT_FALSE(page->Dragging());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "to 100 /songs/a.mp3");
    // Never before the start, never past the length.
    calls.clear();
    Route(kLeftDown, kSlotTimeDigit, 100, 5);
    Route(kLeftUp, kSlotTimeDigit, 0, 5);
    List().SetLength(0, 90);
    Route(kLeftDown, kSlotTimeDigit, 0, 5);
    Route(kLeftUp, kSlotTimeDigit, 500, 5);
    EXPECT_EQ(calls, (std::vector<std::string>{"to 0 /songs/a.mp3", "to 90 /songs/a.mp3"}));
    // With an empty list a press starts nothing.
    List().ClearPlaylist();
    Route(kLeftDown, kSlotTimeDigit, 0, 5);
    EXPECT_FALSE(page->Dragging());
}

}  // namespace
}  // namespace tn::lumeo
