// The playlist page offscreen on the default skin with a recording mixer: the lines it draws,
// selection by mouse, double click, moves, scrolling, the menus' commands and the dialogs
// answered by the prompt hook.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "standalone-player/forms/PlaylistPage.h"
#include "standalone-player/forms/tests/ProgramFixture.h"

namespace tn::lumeo {
namespace {

namespace fs = std::filesystem;

// An MP3 file name with an ID3v1 tag of that title.
void WriteTagged(const fs::path& path, const std::string& title) {
    std::string bytes(200, '\0');
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    testkit::writeFile(path, bytes + tag);
}

class PlaylistPageTest : public testing::ProgramTest {
protected:
    void Start() {
        StartProgram();
        program->RouteCommand(kCodePlain, kSlotPageButton + kPlaylistPage, float(kLeftDown), 0);
        page = dynamic_cast<PlaylistPage*>(program->Page(kPlaylistPage));
        ASSERT_NE(page, nullptr);
        page->SetModifierSource([this] { return modifiers; });
    }

    void Fill(int n) {
        for (int i = 0; i < n; ++i) List().AddFile("/songs/s" + std::to_string(i) + ".mp3", false);
        page->DrawPlaylist();
    }
    std::vector<int> Selected() {
        std::vector<int> out;
        for (int i = 0; i < List().Count(); ++i)
            if (List().Entry(i).selected) out.push_back(i);
        return out;
    }

    PlaylistPage* page = nullptr;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

TEST(PlaylistLines, TenLinesWhenMoreThanFortyWouldFit) {
    const int cases[][3] = {{0, 12, 0}, {119, 12, 9}, {120, 12, 10}, {480, 12, 40}, {492, 12, 10}, {300, 0, 0}, {-5, 12, 0}};
    for (const auto& c : cases) EXPECT_EQ(ListLinesFor(c[0], c[1]), c[2]) << c[0] << " / " << c[1];
}

TEST_F(PlaylistPageTest, LinesShowNumbersTextsSelectionAndTheCurrentPulse) {
    Start();
    const int lines = page->Lines();
    ASSERT_GE(lines, 10);
    ASSERT_LE(lines, kMaxListLines);
    Fill(2);
    EXPECT_EQ(page->LineText(0), "1. s0.mp3");
    EXPECT_EQ(page->LineText(1), "2. s1.mp3");
    EXPECT_EQ(page->LineText(2), "3. ------");
    // A selected line is drawn in the skin's selected-song colour, others are not.
    auto hasColour = [&](int line, ColorRef colour) {
        CSprite& s = *program->Sprites()->GetSprite(kSlotFirstLine + line);
        auto lock = program->Sprites()->LockFrame();
        for (int y = 0; y < s.Image().Height(); ++y)
            for (int x = 0; x < s.Image().Width(); ++x)
                if (s.Image().Pixel(x, y) == colour) return true;
        return false;
    };
    const ColorRef selected = core.Layout().selectedSong;
    Route(kLeftDown, kSlotFirstLine + 1);
    EXPECT_TRUE(hasColour(1, selected));
    EXPECT_FALSE(hasColour(0, selected));
    // The current entry's line pulses; moving the current entry stops the old one's pulse.
    List().SetCurrent(0);
    page->DrawPlaylist();
    EXPECT_EQ(program->Sprites()->GetSprite(kSlotFirstLine)->GetMotion(2), CSprite::kRecordPulse);
    List().SetCurrent(1);
    page->DrawPlaylist();
    EXPECT_EQ(program->Sprites()->GetSprite(kSlotFirstLine)->GetMotion(2), -1);
    EXPECT_EQ(program->Sprites()->GetSprite(kSlotFirstLine)->Brightness(), 0);
    EXPECT_EQ(program->Sprites()->GetSprite(kSlotFirstLine + 1)->GetMotion(2), CSprite::kRecordPulse);
    // Scrolled down, the numbers follow the top.
    Fill(lines + 5);
    List().SetTop(3);
    page->DrawPlaylist();
    EXPECT_EQ(page->LineText(0), "4. s1.mp3");
}

TEST_F(PlaylistPageTest, ShiftSelectsFromTheAnchorAndCtrlToggles) {
    Start();
    Fill(8);
    Route(kLeftDown, kSlotFirstLine + 2);
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    modifiers = Qt::ShiftModifier;
    Route(kLeftDown, kSlotFirstLine + 5);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
    // The anchor stays: a Shift press above it selects exactly the other range.
    Route(kLeftDown, kSlotFirstLine + 0);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
    modifiers = Qt::ControlModifier;
    Route(kLeftDown, kSlotFirstLine + 6);
    Route(kLeftDown, kSlotFirstLine + 1);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 2, 6}));
    EXPECT_EQ(List().Anchor(), 1);
    // A press past the end selects nothing.
    modifiers = Qt::NoModifier;
    Route(kLeftDown, kSlotFirstLine + page->Lines() - 1);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 2, 6}));
}

TEST_F(PlaylistPageTest, DoubleClickPlaysTheLine) {
    Start();
    Fill(3);
    calls.clear();
    Route(kLeftDouble, kSlotFirstLine + 2, 0, 0);
    EXPECT_EQ(List().Current(), 2);
    EXPECT_TRUE(List().Playing());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "play /songs/s2.mp3");
    // On an empty line nothing plays.
    calls.clear();
    Route(kLeftDouble, kSlotFirstLine + 4, 0, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlaylistPageTest, MoveButtonsMoveTheSelectionALineOrAPage) {
    Start();
    const int lines = page->Lines();
    Fill(40);
    const std::string moved = List().Entry(25).path;
    List().SetSelected(25, true);
    // Right press: up by a page of lines past unselected entries.
    Route(kCodeButton, kSlotPlItemUp, float(kRightDown));
    EXPECT_EQ(List().Entry(25 - lines).path, moved);
    // Left press: one place; down mirrors it.
    Route(kCodeButton, kSlotPlItemUp, float(kLeftDown));
    EXPECT_EQ(List().Entry(24 - lines).path, moved);
    Route(kCodeButton, kSlotPlItemDown, float(kLeftDown));
    Route(kCodeButton, kSlotPlItemDown, float(kRightDown));
    EXPECT_EQ(List().Entry(25).path, moved);
}

TEST_F(PlaylistPageTest, ScrollBarArrowsAndThumbMoveTheTop) {
    Start();
    const int lines = page->Lines();
    Fill(lines * 3);
    Route(kCodeVerticalEnd, kSlotPlaylistScroll, float(kLeftDown));
    EXPECT_EQ(List().Top(), 1);
    Route(kCodeVerticalEnd, kSlotPlaylistScroll, float(kRightDown));
    EXPECT_EQ(List().Top(), 1 + lines);
    Route(kCodeVerticalStart, kSlotPlaylistScroll, float(kLeftDown));
    EXPECT_EQ(List().Top(), lines);
    Route(kCodeVerticalStart, kSlotPlaylistScroll, float(kRightDown));
    EXPECT_EQ(List().Top(), 0);
    Route(kCodeVerticalDrag, kSlotPlaylistScroll, 1.0f);
    EXPECT_EQ(List().Top(), 2 * lines);
    Route(kCodeVerticalDrag, kSlotPlaylistScroll, 0.5f);
    EXPECT_EQ(List().Top(), lines);
    EXPECT_NEAR(program->Sprites()->GetSprite(kSlotPlaylistScroll)->Value(), 0.5, 0.01);
}

TEST_F(PlaylistPageTest, MenuCommandsActOnTheList) {
    Start();
    Fill(4);
    Menu(kCmdSelectAll);
    EXPECT_EQ(Selected().size(), 4u);
    Menu(kCmdDeselectAll);
    EXPECT_TRUE(Selected().empty());
    // Display modes: title, title-artist, artist-title, artist-album-title, file name.
    const std::pair<int, const char*> modes[] = {{kCmdShowTitle, "1. s0.mp3"},
                                                 {kCmdShowTitleArtist, "1. s0.mp3-(n/a)"},
                                                 {kCmdShowArtistTitle, "1. (n/a)-s0.mp3"},
                                                 {kCmdShowArtistAlbumTitle, "1. (n/a)-(n/a)-s0.mp3"},
                                                 {kCmdShowFilename, "1. s0.mp3"}};
    for (const auto& [command, text] : modes) {
        Menu(command);
        EXPECT_EQ(page->LineText(0), text) << command;
    }
    EXPECT_EQ(core.Settings().Get(Setting::PlaylistDisplayMode), 0);
    List().SetSelected(1, true);
    Menu(kCmdRemoveSelected);
    EXPECT_EQ(List().Count(), 3);
    EXPECT_EQ(page->LineText(1), "2. s2.mp3");
    // The entry now at the removed place is selected; with the first one, two stay.
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
    List().SetSelected(0, true);
    Menu(kCmdRemoveUnselected);
    EXPECT_EQ(List().Count(), 2);
    Menu(kCmdRemoveDeadLinks);  // /songs/... does not exist
    EXPECT_EQ(List().Count(), 0);
    Fill(2);
    Menu(kCmdRemoveAll);
    EXPECT_EQ(List().Count(), 0);
    EXPECT_EQ(page->LineText(0), "1. ------");
    EXPECT_EQ(Menu(kCmdMinimize + 1000), 0);  // not the page's
}

TEST_F(PlaylistPageTest, DialogsAnsweredByTheHookOpenAddAndSave) {
    const fs::path songs = dir.path() / "songs";
    fs::create_directories(songs / "sub");
    WriteTagged(songs / "a.mp3", "Alpha");
    WriteTagged(songs / "b.MP3", "Beta");
    WriteTagged(songs / "sub" / "c.mp3", "Gamma");
    testkit::writeFile(songs / "note.txt", "x");
    const std::string a = (songs / "a.mp3").string(), b = (songs / "b.MP3").string();
    const std::string answers = "lumeo-open=" + a + "|" + b + ",lumeo-folder=" + songs.string() +
                                ",lumeo-save=" + (dir.path() / "mine").string();
    testkit::ScopedEnv scripted("TAVENORA_PROMPT_ANSWERS", answers);
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir.path() / "prompts.log").string());
    Start();
    Fill(3);
    // Open replaces the list and reads the tags.
    Menu(kCmdShowTitle);
    Menu(kCmdOpenFiles);
    ASSERT_EQ(List().Count(), 2);
    EXPECT_EQ(page->LineText(0), "1. Alpha");
    EXPECT_EQ(page->LineText(1), "2. Beta");
    EXPECT_EQ(core.Settings().Text(Setting::DirOpen), songs.string());
    // Add folder appends (sub-folders too, other files not) and puts the top at the old count.
    Menu(kCmdAddDirectory);
    EXPECT_EQ(List().Count(), 5);
    EXPECT_EQ(core.Settings().Text(Setting::DirBrowse), songs.string());
    EXPECT_EQ(List().Top(), std::min(2, std::max(0, 5 - page->Lines())));
    // Save appends ".PLA" and writes no selection marks.
    List().SetSelected(0, true);
    Menu(kCmdSavePlaTags);
    const std::string saved = testkit::readFile(dir.path() / "mine.PLA");
    EXPECT_EQ(saved.rfind("VERSION 10\r\nADD " + a + "\r\nTITLE Alpha\r\n", 0), 0u) << saved;
    EXPECT_EQ(saved.find("SELECTED"), std::string::npos);
}

TEST_F(PlaylistPageTest, ACancelledDialogLeavesTheListAlone) {
    testkit::ScopedEnv scripted("TAVENORA_PROMPT_ANSWERS", "");
    testkit::ScopedEnv log("TAVENORA_PROMPT_LOG", (dir.path() / "prompts.log").string());
    Start();
    Fill(3);
    for (int command : {kCmdOpenFiles, kCmdOpenDirectory, kCmdAddFiles, kCmdAddDirectory, kCmdSavePla}) {
        Menu(command);
        EXPECT_EQ(List().Count(), 3) << command;
    }
    EXPECT_FALSE(fs::exists(dir.path() / ".PLA"));
    const std::string prompts = testkit::readFile(dir.path() / "prompts.log");
    for (const char* id : {"lumeo-open", "lumeo-folder", "lumeo-save"}) EXPECT_NE(prompts.find(id), std::string::npos) << id;
}

}  // namespace
}  // namespace tn::lumeo

namespace tn::lumeo {
namespace {

// Names a playlist cannot keep (CP949 has no emoji) are left out and told in one box; the
// Korean ones it can keep stay.
TEST_F(PlaylistPageTest, DialogNamesTheListCannotKeepAreSkippedAndTold) {
    const fs::path songs = dir.path() / "songs";
    fs::create_directories(songs / "🎵");
    WriteTagged(songs / "노래.mp3", "Kept");
    WriteTagged(songs / "🎵.mp3", "Lost");
    const std::string kept = (songs / "노래.mp3").string(), lost = (songs / "🎵.mp3").string();
    const std::string answers = "lumeo-open=" + kept + "|" + lost + ",lumeo-folder=" + (songs / "🎵").string() +
                                ",lumeo-save=" + (songs / "🎵" / "list").string();
    testkit::ScopedEnv scripted("TAVENORA_PROMPT_ANSWERS", answers);
    const fs::path log = dir.path() / "prompts.log";
    testkit::ScopedEnv logEnv("TAVENORA_PROMPT_LOG", log.string());
    Start();
    Menu(kCmdOpenFiles);
    ASSERT_EQ(List().Count(), 1);
    EXPECT_EQ(List().DiskPathOf(0), kept);
    std::string prompts = testkit::readFile(log);
    const size_t box = prompts.find("lumeo-skipped");
    ASSERT_NE(box, std::string::npos) << prompts;
    EXPECT_NE(prompts.find(lost, box), std::string::npos) << prompts;
    EXPECT_EQ(prompts.find(kept, box), std::string::npos) << prompts;
    // A folder or a list file of such a name: nothing added, nothing written, the folder not kept.
    const std::string browse = core.Settings().Text(Setting::DirBrowse);
    Menu(kCmdAddDirectory);
    Menu(kCmdSavePla);
    EXPECT_EQ(List().Count(), 1);
    EXPECT_EQ(core.Settings().Text(Setting::DirBrowse), browse);
    EXPECT_TRUE(fs::is_empty(songs / "🎵"));
    prompts = testkit::readFile(log);
    int boxes = 0;
    for (size_t at = prompts.find("lumeo-skipped"); at != std::string::npos; at = prompts.find("lumeo-skipped", at + 1)) ++boxes;
    EXPECT_EQ(boxes, 3);
}

}  // namespace
}  // namespace tn::lumeo
