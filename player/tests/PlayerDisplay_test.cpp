/*
 * Checks the display side of the player at two levels: the plain functions that turn pixels into
 * button codes, slider values and time text, and then the same numbers through presses, moves and
 * releases on the controller. A press fixes which control the following moves and the release
 * belong to. The release then runs the button, seeks, or only ends the press. Results are read
 * from the display state, the engine's recorded calls and the view's counters. The expected pixels
 * rest on one set of skin sizes, so changing those shifts them.
 */
#include <gtest/gtest.h>

#include "player/PlayerDisplay.h"
#include "player/tests/PlayerFixture.h"

namespace tn::playertest {
namespace {

using namespace tn::player;
using Strings = std::vector<std::string>;

// The default skin: display_a 300x58, buttons 300x96, display_b 300x60, display_c 300x50, knob 10.
const SkinMetrics kSkin{58, 96, 60, 50, 10};
// The bottom buttons start 50 pixels down and are 32 high, so y from 51 to 81 hits them.
constexpr int kBottomBox = 82;

// Both ends of a range lie outside it: button 1 needs 4 < x < 34, and the top row of buttons needs
// 58 < y < 90. The cases sit in pairs on either side of such an edge.
TEST(PlayerHitTest, ButtonsAndSlidersByTheirOpenRanges) {
    struct Case {
        int x, y;
        bool bottom;
        int code;
    };
    const Case cases[] = {
        {4, 70, false, 0},    {5, 70, false, 1},    {33, 70, false, 1},   {34, 70, false, 2},
        {93, 70, false, 3},   {94, 70, false, 4},   {123, 70, false, 4},  {124, 70, false, 0},
        {156, 70, false, 0},  {157, 70, false, 5},  {185, 70, false, 5},  {186, 70, false, 6},
        {215, 70, false, 6},  {216, 70, false, 0},  {242, 70, false, 0},  {243, 70, false, 7},
        {271, 70, false, 7},  {272, 70, false, 0},  {100, 58, false, 0},  {100, 59, false, 4},
        {100, 89, false, 4},  {100, 90, false, 0},
        // The sliders: the row 38 < y <= 50, the position slider's right end with the knob.
        {73, 45, false, 0},   {74, 45, false, 20},  {184, 45, false, 20}, {185, 45, false, 0},
        {207, 45, false, 0},  {208, 45, false, 21}, {263, 45, false, 21}, {264, 45, false, 0},
        {100, 38, false, 0},  {100, 39, false, 20}, {100, 50, false, 20}, {100, 51, false, 0},
        // The bottom row: 50 < y < 82.
        {5, 60, true, 8},     {33, 60, true, 8},    {34, 60, true, 9},    {63, 60, true, 9},
        {64, 60, true, 0},    {243, 60, true, 10},  {272, 60, true, 0},   {10, 50, true, 0},
        {10, 81, true, 8},    {10, 82, true, 0},
    };
    for (const Case& c : cases) {
        // Each case tests one panel. The other gets y = -500, far above anything it could hit.
        const PanelPoint top = c.bottom ? PanelPoint{c.x, -500} : PanelPoint{c.x, c.y};
        const PanelPoint bottom = c.bottom ? PanelPoint{c.x, c.y} : PanelPoint{c.x, -500};
        EXPECT_EQ(PlayerHitTest(top, bottom, kSkin, kBottomBox), c.code) << c.x << "," << c.y << " " << c.bottom;
    }
    // Without a skin's pictures the top rows have no height: nothing is a button there.
    EXPECT_EQ(PlayerHitTest({100, 10}, {0, -1}, SkinMetrics{}, 0), 0);
}

// Shown time gains an hours part when needed: 3725 is 3600 + 2 * 60 + 5. Negative time reads as
// zero. A length stays in minutes even past 99, so 6000 s is 100:00.
TEST(PlayerDisplayText, TimeReadsAsMinutesOrHours) {
    EXPECT_EQ(FormatShownTime(3725), "01:02:05");
    EXPECT_EQ(FormatShownTime(59), "00:59");
    EXPECT_EQ(FormatShownTime(3599), "59:59");
    EXPECT_EQ(FormatShownTime(-7), "00:00");
    EXPECT_EQ(FormatLength(61), "01:01");
    EXPECT_EQ(FormatLength(6000), "100:00");
}

TEST(PlayerDisplayGeometry, KnobsSlidersAndPanels) {
    // The volume knob travels 45 pixels, from 208 to 253. 230 is 22 pixels in, 48.9 percent, cut
    // to 48; back again, 48 percent is 21 whole pixels, so 229. The way through whole percents can
    // lose a pixel. Points beyond either end are held at 0 or 100.
    EXPECT_EQ(VolumeAt(230), 48);
    EXPECT_EQ(VolumeAt(100), 0);
    EXPECT_EQ(VolumeAt(300), 100);
    EXPECT_EQ(PercentAt(60), 0);
    EXPECT_EQ(PercentAt(300), 100);
    EXPECT_EQ(VolumeKnobX(100), 253);
    EXPECT_EQ(VolumeKnobX(48), 229);
    // The position knob moves one pixel per percent, starting at 74.
    EXPECT_EQ(PositionKnobX(100), 174);
    // 58 plus a button row of 32 makes 90. The 60 of the lyrics part are added, giving 150, only
    // when both flags are set.
    EXPECT_EQ(TopPanelHeight(kSkin, false, false), 90);
    EXPECT_EQ(TopPanelHeight(kSkin, true, true), 150);
    EXPECT_EQ(TopPanelHeight(kSkin, true, false), 90);
    ButtonCell cell;
    EXPECT_TRUE(ButtonCellOf(6, cell));
    EXPECT_TRUE(cell.top);
    EXPECT_EQ(cell.x, 186);
    EXPECT_TRUE(ButtonCellOf(9, cell));
    EXPECT_FALSE(cell.top);
    EXPECT_EQ(cell.x, 34);
    EXPECT_FALSE(ButtonCellOf(20, cell));
}

class PlayerDisplayMouse : public PlayerFixture {};

TEST_F(PlayerDisplayMouse, AVolumePressSetsTheGainAndADragPastTheEndKeepsTheLimit) {
    player.DisplayPressed(kSliderVolume, 230);
    EXPECT_EQ(player.Display().volume, 48);
    // Compared without being taken, so it also shows that nothing reached the engine before the
    // press.
    EXPECT_EQ(engine.calls, Strings{"volume " + std::to_string(0.48f)});
    EXPECT_EQ(player.Display().status, Ansi("볼륨 = 48%"));
    player.DisplayMoved(0, 400);
    EXPECT_EQ(player.Display().volume, 100);
    player.DisplayReleased(0);
    EXPECT_EQ(player.Display().pressedCode, 0);
    EXPECT_EQ(player.Display().hoverState, 0);

    Rows(1);
    player.PlayCurrent();
    engine.deck = {true, 1.0f, 200, 0};
    // 84 is 10 pixels past 74, so 10 percent, and a tenth of the deck's 200 s gives 20.
    player.DisplayPressed(kSliderPosition, 84);
    EXPECT_EQ(player.Display().percent, 10);
    EXPECT_EQ(player.Display().seconds, 20);
    EXPECT_EQ(player.Display().status, Ansi("재생위치 = 10%"));
    // The drag belongs to the slider that was pressed, whatever lies under the pointer now, so
    // this moves the position and stops at its end.
    player.DisplayMoved(kSliderVolume, 500);
    EXPECT_EQ(player.Display().percent, 100);
    EXPECT_EQ(player.Display().volume, 100);
}

TEST_F(PlayerDisplayMouse, APositionReleaseSeeksOnlyWhilePlaying) {
    Rows(1);
    engine.deck = {true, 1.0f, 200, 0};
    // 124 is 50 pixels past 74, half way. Half of 200 s makes the later seek go to 100.
    player.DisplayPressed(kSliderPosition, 124);
    player.DisplayReleased(kSliderPosition);  // stopped: only the highlight goes
    EXPECT_TRUE(engine.take().empty());
    player.PlayCurrent();
    engine.take();
    player.DisplayPressed(kSliderPosition, 124);
    player.DisplayReleased(kButtonNone);  // released off the slider: still the seek
    EXPECT_EQ(engine.take(), Strings{"crossfade-to " + std::to_string(100.0f) + " " + Native(dir / "a.mp3")});
}

// While playing, a release seeks only when deck 0 holds the song (its length places the knob).
TEST_F(PlayerDisplayMouse, APositionReleaseSeeksOnlyADeckThatHoldsTheSong) {
    Rows(1);
    player.PlayCurrent();
    engine.take();
    // With a length of 0, half way would work out as second 0 and send the song back to its start,
    // so no seek may be sent.
    engine.deck = {false, 1.0f, 0, 0};  // the play is queued, no file open yet
    player.DisplayPressed(kSliderPosition, 124);
    player.DisplayReleased(kSliderPosition);
    EXPECT_TRUE(engine.take().empty());
}

// Stopped, the knob stands for the song the play button starts: dragged to the middle of a
// ten-second song it shows 00:05, and play starts the song there.
TEST_F(PlayerDisplayMouse, AKnobDraggedWhileStoppedIsWherePlayStarts) {
    const std::string path = Song("a.mp3", 400);  // 10.4 s: ten whole seconds
    player.AddPlaylistEntry(path, "00:10", "", 4);
    // The deck has no length to give, so the ten seconds have to come from the song in the list:
    // half of 10 is 5.
    engine.deck = {false, 0.0f, 0, 0};
    player.DisplayPressed(kSliderPosition, 74 + 50);
    player.DisplayMoved(kSliderPosition, 74 + 50);
    EXPECT_EQ(player.Display().percent, 50);
    EXPECT_EQ(player.Display().seconds, 5);
    player.DisplayReleased(kSliderPosition);
    EXPECT_TRUE(engine.take().empty());  // stopped: no seek
    Click(kButtonPlayPause);
    EXPECT_EQ(engine.take(), (Strings{"play " + path, "crossfade-to " + std::to_string(5.0f) + " " + path}));
    EXPECT_TRUE(player.Playing());
}

// A hint shown while the pointer was over a button stays through the release (the dialog of
// "노래더하기" takes the pointer away) only until the timer finds the pointer off every button.
TEST_F(PlayerDisplayMouse, AHintLeftByAReleaseGivesWayToTheTitle) {
    Rows(1);
    player.StopPlayback(false);
    player.DisplayMoved(kButtonAddSongs, 10);
    EXPECT_EQ(player.Display().status, Ansi("노래더하기"));
    Click(kButtonAddSongs);
    view.hit = kButtonAddSongs;
    player.TimerTimer();
    EXPECT_EQ(player.Display().status, Ansi("노래더하기"));  // still over the button
    view.hit = 0;
    // Kept to show that the return to the title was also painted, not just stored.
    const int paints = view.paints;
    player.TimerTimer();
    EXPECT_EQ(player.Display().status, "");
    EXPECT_EQ(player.Display().title, "a");
    EXPECT_GT(view.paints, paints);
}

// hoverState 2 is the pressed look and 1 a mere hover. Leaving the held button gives 1 and coming
// back gives 2 again, as the press still lasts. Letting go over another button runs neither of the
// two.
TEST_F(PlayerDisplayMouse, AReleaseActsOnlyOnThePressedButton) {
    Rows(2);
    player.DisplayPressed(kButtonNext, 100);
    EXPECT_EQ(player.Display().hoverState, 2);
    player.DisplayMoved(kButtonStop, 40);
    EXPECT_EQ(player.Display().hoverCode, kButtonStop);
    EXPECT_EQ(player.Display().hoverState, 1);
    player.DisplayMoved(kButtonNext, 100);
    EXPECT_EQ(player.Display().hoverState, 2);
    player.DisplayMoved(kButtonStop, 40);
    player.DisplayReleased(kButtonStop);
    EXPECT_EQ(Current(), "a");
    EXPECT_TRUE(engine.take().empty());
    player.DisplayPressed(kButtonNext, 100);
    player.DisplayReleased(kButtonNext);
    EXPECT_EQ(Current(), "b");
}

TEST_F(PlayerDisplayMouse, TheReleaseOfADoubleClickOnlyEndsThePress) {
    Rows(2);
    player.DisplayPressed(kButtonNext, 100);
    // Had the press acted as a click on next, b would be current.
    player.DisplayPressCancelled();
    EXPECT_EQ(Current(), "a");
    EXPECT_EQ(player.Display().pressedCode, 0);
    EXPECT_EQ(player.Display().hoverCode, 0);
}

TEST_F(PlayerDisplayMouse, TheLyricsSwitchResizesTheTopPanel) {
    Click(kButtonLyrics);
    EXPECT_TRUE(player.Display().lyricsOpen);
    EXPECT_TRUE(player.Display().lyricsSwitched);
    Click(kButtonLyrics);
    EXPECT_FALSE(player.Display().lyricsOpen);
    EXPECT_EQ(view.lyricsSwitches, 2);
}

TEST_F(PlayerDisplayMouse, AddingSongsGivesEachItsLength) {
    // The count is in MP3 frames of about 26 ms: 2400 last 62 s, shown as 01:02, and 80 last 2 s.
    Song("one.mp3", 2400);  // 62 seconds
    Song("two.mp3", 80);
    view.chosen = {Native(dir / "one.mp3"), Native(dir / "two.mp3")};
    // DirOpen works both ways: the dialog opens in it, and afterwards it holds the folder of the
    // chosen files.
    player.DirOpen = "/start/";
    Click(kButtonAddSongs);
    EXPECT_EQ(view.dialogFolder, "/start/");
    ASSERT_EQ(player.List().Count(), 2);
    EXPECT_EQ(player.List().At(0)->Name(), "one");
    EXPECT_EQ(player.List().At(0)->Status(), "01:02");
    EXPECT_EQ(player.List().At(1)->Status(), "00:02");
    EXPECT_EQ(player.List().At(1)->FileId(), "");
    EXPECT_EQ(player.List().At(1)->Image(), 4);
    EXPECT_EQ(player.DirOpen, Native(dir.path()) + "/");

    // A name CP949 cannot hold is left out (and said on stderr).
    const auto odd = dir / "\xF0\x9F\x98\x80.mp3";
    // The file exists and holds a real song, so the count staying at 2 is due to its name alone.
    testkit::writeFile(odd, SongBytes(80));
    player.AddSongFiles({odd.string()});
    EXPECT_EQ(player.List().Count(), 2);
}

TEST_F(PlayerDisplayMouse, RemoveButtonTakesTheSelectedRows) {
    const auto rows = Rows(3);
    // Row a is the current one. Once it is gone, the remaining row b supplies the title.
    player.List().SetSelection({rows[0], rows[2]});
    Click(kButtonRemoveSongs);
    ASSERT_EQ(player.List().Count(), 1);
    EXPECT_EQ(player.List().Top(), rows[1]);
    EXPECT_EQ(player.Display().title, "b");
}

}  // namespace
}  // namespace tn::playertest
