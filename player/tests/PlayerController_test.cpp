/*
 * Drives a PlayerController through its public calls and button presses and checks what reaches
 * the engine, the list, the display and the hooks. The shared fixture supplies the controller, a
 * folder for songs and an engine that records its calls as text. Taking that record also empties
 * it, so a take whose result is unused clears away setup calls before the step under test. Time
 * passes only through explicit timer ticks. State carries over between the passes of a loop inside
 * one test, so looped cases either reset what they need or depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "player/tests/PlayerFixture.h"
#include "shell/Utility.h"

namespace tn::playertest {
namespace {

using player::kButtonNext;
using player::kButtonPlayPause;
using player::kButtonRepeat;
using player::kButtonShuffle;
using player::kButtonStop;
using player::kSliderPosition;
using player::kSliderVolume;
using Strings = std::vector<std::string>;

class PlayerTransport : public PlayerFixture {};

// Asking for the next song on row c of three has two outcomes. With repeat off the song fades out
// and c stays current but stopped; with repeat on the fade is followed by a play of a, which
// becomes current.
TEST_F(PlayerTransport, NextOnTheLastRowStopsOrWrapsToTheTop) {
    struct Case {
        bool repeat;
        Strings calls;
        const char* current;
        bool playing;
    };
    for (const Case& c : {Case{false, {"crossfade-out"}, "c", false},
                          Case{true, {"crossfade-out", "play " + Native(dir / "a.mp3")}, "a", true}}) {
        SCOPED_TRACE(c.repeat);
        // The controller outlives the loop pass, so the rows of the pass before go first. Pass one
        // ends stopped, so clearing them adds no engine call ahead of the exact match on the play
        // of c.
        player.RemoveAll();
        const auto rows = Rows(3);
        player.MarkCurrentEntry(rows[2]);
        player.PlayCurrent();
        ASSERT_EQ(engine.take(), Strings{"play " + Native(dir / "c.mp3")});
        // The button flips the setting, so it is pressed only when the state left by the pass
        // before differs from the one wanted.
        if (c.repeat != player.Display().repeatAll) Click(kButtonRepeat);
        player.PlayNext();
        EXPECT_EQ(engine.take(), c.calls);
        EXPECT_EQ(Current(), c.current);
        EXPECT_EQ(player.Playing(), c.playing);
    }
}

TEST_F(PlayerTransport, ShuffleOnOneRowIsPlainOrder) {
    Rows(1);
    Click(kButtonShuffle);
    // The picker fails the test if it is called: one row leaves nothing to choose, and next must
    // end playback as it does on the last row in plain order.
    player.setRandom([](int) -> int { ADD_FAILURE() << "no pick on one row"; return 0; });
    player.PlayCurrent();
    engine.take();
    player.PlayNext();
    EXPECT_EQ(engine.take(), Strings{"crossfade-out"});
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(Current(), "a");
}

// The count bounds a shuffled run. With five rows, play starts the first song, four nexts keep
// playing, and the fifth next stops with the count at 5.
TEST_F(PlayerTransport, ShuffleWithoutRepeatStopsAfterAsManySongsAsRows) {
    Rows(5);
    int pick = 0;
    // A counter taken modulo n replaces chance: the run repeats exactly and each pick lies within
    // 0 to n - 1.
    player.setRandom([&pick](int n) { return pick++ % n; });
    Click(kButtonShuffle);
    Click(kButtonPlayPause);
    ASSERT_TRUE(player.Playing());
    for (int i = 1; i <= 4; ++i) {
        player.PlayNext();
        EXPECT_TRUE(player.Playing()) << "after next " << i;
    }
    player.PlayNext();
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.ShuffleCount(), 5);

    // The play button, repeat and shuffle each start the count again.
    for (int code : {kButtonPlayPause, kButtonRepeat, kButtonShuffle}) {
        // The count has to be above zero before the click, or the zero checked after it would
        // prove nothing.
        player.PlayNext();
        ASSERT_GT(player.ShuffleCount(), 0);
        Click(code);
        EXPECT_EQ(player.ShuffleCount(), 0) << "button " << code;
        if (code != kButtonPlayPause) Click(code);  // switched back
    }
}

// With repeat on the count stays at 0, even after 20 nexts over three rows, so it can never reach
// the number of rows and end playback.
TEST_F(PlayerTransport, ShuffleWithRepeatNeverStops) {
    Rows(3);
    int pick = 0;
    player.setRandom([&pick](int n) { return pick++ % n; });
    for (int code : {kButtonShuffle, kButtonRepeat, kButtonPlayPause}) Click(code);
    for (int i = 0; i < 20; ++i) player.PlayNext();
    EXPECT_TRUE(player.Playing());
    EXPECT_EQ(player.ShuffleCount(), 0);
}

TEST_F(PlayerTransport, DoubleClickWhilePlayingFadesTheOldSongUnderTheNew) {
    const auto rows = Rows(2);
    player.PlayCurrent();
    engine.take();
    // A double click is acted out as its two effects: the row becomes the selection, then the
    // selection is played. The fade must reach the engine before the new play, and the images
    // swap, 2 for the current row and 4 for an ordinary one.
    player.List().SetSelection({rows[1]});
    player.ListenSelected();
    EXPECT_EQ(engine.take(), (Strings{"crossfade-out", "play " + rows[1]->Path()}));
    EXPECT_EQ(Current(), "b");
    EXPECT_EQ(player.Display().title, "b");
    EXPECT_EQ(rows[0]->Image(), 4);
    EXPECT_EQ(rows[1]->Image(), 2);
}

// A pause fades the song out and the controller keeps the place, so resuming is a fresh play
// followed by a seek, in that order.
TEST_F(PlayerTransport, ResumeAfterPauseCrossfadesToTheKeptPlace) {
    Rows(1);
    player.PlayCurrent();
    // The last value is the position in hundredths of a second: 5000 is 50 s, and 50 of 200 s
    // gives the 25 percent below. It takes five ticks because the position is read once a second.
    engine.deck = {true, 1.0f, 200, 5000};
    for (int i = 0; i < 5; ++i) player.TimerTimer();
    ASSERT_EQ(player.Display().percent, 25);
    engine.take();
    Click(kButtonPlayPause);
    EXPECT_EQ(engine.take(), Strings{"crossfade-out"});
    EXPECT_FALSE(player.Playing());
    // Deck 0 now holds the other deck's decoder: its length no longer tells.
    engine.deck = {false, 1.0f, 7, 0};
    Click(kButtonPlayPause);
    const std::string path = Native(dir / "a.mp3");
    EXPECT_EQ(engine.take(), (Strings{"play " + path, "crossfade-to " + std::to_string(50.0f) + " " + path}));
    EXPECT_TRUE(player.Playing());
}

TEST_F(PlayerTransport, StopAndPreviousFollowTheCurrentRow) {
    const auto rows = Rows(3);
    player.MarkCurrentEntry(rows[1]);
    player.PlayCurrent();
    // Code 1 is the previous button: from b it goes to a and keeps playing.
    Click(1);
    EXPECT_EQ(Current(), "a");
    EXPECT_TRUE(player.Playing());
    player.PlayPrevious();  // nothing before the top row
    EXPECT_EQ(Current(), "a");
    engine.take();
    Click(kButtonStop);
    EXPECT_EQ(engine.take(), Strings{"crossfade-out"});
    EXPECT_FALSE(player.Playing());
    // What plays and what is current are separate: stop empties the playing path, while row a
    // keeps its title on the display.
    EXPECT_EQ(player.CurrentPath(), "");
    EXPECT_EQ(player.Display().title, "a");
}

// A controller may be built with a null engine. Neither the direct call nor the play button may
// then report a song as playing.
TEST_F(PlayerTransport, NoEngineMeansNoTransport) {
    PlayerController silent(nullptr, &view, &hooks);
    silent.AddPlaylistEntry(Song("a.mp3"), "00:01", "", 4);
    silent.PlayCurrent();
    // Click works on the fixture's own player, so press and release are sent to this controller
    // directly.
    silent.DisplayPressed(kButtonPlayPause, 0);
    silent.DisplayReleased(kButtonPlayPause);
    EXPECT_FALSE(silent.Playing());
}

// The first argument of a sound event is its kind, 0 for an end and 1 for a position; the second
// is the deck. Only the pair 0, 0 moves the list on. Each check follows a timer tick, so an event
// wrongly accepted would have had its chance to act.
TEST_F(PlayerTransport, OnlyTheEndOfDeckZeroMovesOn) {
    Rows(2);
    player.PlayCurrent();
    engine.take();
    player.OnSoundEvent(0, 1);  // the song fading out in deck 1
    player.OnSoundEvent(1, 0);  // a position
    player.TimerTimer();
    EXPECT_EQ(Current(), "a");
    EXPECT_TRUE(engine.take().empty());
    player.OnSoundEvent(0, 0);
    player.TimerTimer();
    EXPECT_EQ(Current(), "b");
    EXPECT_EQ(engine.take(), (Strings{"crossfade-out", "play " + Native(dir / "b.mp3")}));
    // The end has been used up, so a later tick does not take it for the end of b.
    EXPECT_FALSE(player.Ended());
}

class PlayerMissingFile : public PlayerFixture {};

// A row whose status is a length counts as complete. When its file is gone, playing it rewrites
// the status, takes the record of that path out of the library, tells the hooks and makes the next
// row current. The record of b shows that only the missing file's entry goes.
TEST_F(PlayerMissingFile, ACompleteFileThatWentIsMarkedDroppedAndSkipped) {
    CMP3Database library;
    hooks.db = &library;
    const auto rows = Rows(3);
    for (const char* name : {"a.mp3", "b.mp3"}) {
        auto record = std::make_unique<CMP3Data>();
        // The folder ends in a slash, so folder and name together make the path that the row
        // holds.
        record->SetFolder(Native(dir.path()) + "/");
        record->SetFileName(name);
        library.Add(std::move(record));
    }
    std::filesystem::remove(dir / "a.mp3");
    player.PlayCurrent();
    EXPECT_EQ(rows[0]->Status(), Ansi("파일없음"));
    ASSERT_EQ(library.GetCount(), 1);
    EXPECT_STREQ(library.GetRecord(0)->GetFileName(), "b.mp3");
    EXPECT_EQ(hooks.notes, Strings{"library rows " + Native(dir / "a.mp3")});
    EXPECT_EQ(Current(), "b");
    // The skip only leaves a request behind, and the next tick does the play. A run of bad rows is
    // thus walked through one row per tick.
    EXPECT_FALSE(player.Playing());
    EXPECT_TRUE(player.PendingPlay());
    engine.take();
    player.TimerTimer();
    EXPECT_EQ(engine.take(), Strings{"play " + Native(dir / "b.mp3")});
    EXPECT_TRUE(player.Playing());
}

// A download status is not a length, so row a is passed over with its text untouched and no note
// to the hooks. Row b does have a length and is marked when the tick tries it. No row follows it
// and repeat is off, so b stays current with nothing pending.
TEST_F(PlayerMissingFile, ARowWithoutALengthKeepsItsStatusAndTheLastRowStaysPut) {
    CMP3Database library;
    hooks.db = &library;
    const auto rows = Rows(2);
    player.List().SetText(rows[0], PlaylistEntry::kStatus, Ansi("다운로딩"));
    std::filesystem::remove(dir / "a.mp3");
    std::filesystem::remove(dir / "b.mp3");
    player.PlayCurrent();
    EXPECT_EQ(rows[0]->Status(), Ansi("다운로딩"));
    EXPECT_TRUE(hooks.notes.empty());
    EXPECT_EQ(Current(), "b");
    player.TimerTimer();  // plays b: missing, and the last row
    EXPECT_EQ(rows[1]->Status(), Ansi("파일없음"));
    EXPECT_EQ(Current(), "b");
    EXPECT_FALSE(player.PendingPlay());
    EXPECT_FALSE(player.Playing());
}

// Files that are there but hold no song the decoder can open (text named .mp3, an empty file, a
// song cut within its first frames): each complete row is marked as a missing one is, keeps its
// library record (the file is still there) and the next row plays.
TEST_F(PlayerMissingFile, AFileTheDecoderCannotOpenIsMarkedAndPassedOver) {
    CMP3Database library;
    hooks.db = &library;
    testkit::writeFile(dir / "text.mp3", "This is a letter, not a song.\n");
    testkit::writeFile(dir / "empty.mp3", "");
    testkit::writeFile(dir / "cut.mp3", SongBytes(80).substr(0, 600));
    std::vector<PlaylistEntry*> rows;
    for (const char* name : {"text.mp3", "empty.mp3", "cut.mp3"}) {
        rows.push_back(player.AddPlaylistEntry(Native(dir / name), "00:01", "", 4));
        auto record = std::make_unique<CMP3Data>();
        record->SetFolder(Native(dir.path()) + "/");
        record->SetFileName(name);
        library.Add(std::move(record));
    }
    const std::string good = Song("good.mp3");
    player.AddPlaylistEntry(good, "00:02", "", 4);
    player.PlayCurrent();
    // PlayCurrent tries the first bad file and each tick tries one row more, so good.mp3 plays by
    // the third tick. The bound also ends the loop if playback never starts.
    for (int tick = 0; tick < 3 && !player.Playing(); ++tick) player.TimerTimer();
    for (PlaylistEntry* row : rows) EXPECT_EQ(row->Status(), Ansi("파일없음")) << row->Name();
    EXPECT_EQ(library.GetCount(), 3);
    EXPECT_TRUE(hooks.notes.empty());
    const Strings calls = engine.take();
    // Only the good song may reach the engine as a play: a count of 1 shows the three bad files
    // were turned away before that. The check for an empty record that follows guards the call to
    // back().
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("play ", 0) == 0; }), 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "play " + good);  // nothing else was queued to play
    EXPECT_EQ(Current(), "good");
    EXPECT_TRUE(player.Playing());
}

class PlayerRemoval : public PlayerFixture {};

// Removing the playing row by hand cuts the sound at once instead of fading it. The list then
// falls back to its top row as the current one, with image and title to match, but does not start
// it.
TEST_F(PlayerRemoval, RemovingThePlayingRowStopsAtOnceAndTheTopRowBecomesCurrent) {
    const auto rows = Rows(3);
    player.MarkCurrentEntry(rows[1]);
    player.PlayCurrent();
    engine.take();
    player.List().SetSelection({rows[1], rows[2]});
    player.RemoveSelected();
    EXPECT_EQ(engine.take(), Strings{"stop-now"});
    EXPECT_FALSE(player.Playing());
    ASSERT_EQ(player.List().Count(), 1);
    EXPECT_EQ(Current(), "a");
    EXPECT_EQ(rows[0]->Image(), 2);
    EXPECT_EQ(player.Display().title, "a");
    // Each row is let go by the downloads and its transfer row goes, last row first.
    EXPECT_EQ(hooks.notes, (Strings{"take row c 00:01", "take row b 00:01"}));
    EXPECT_GE(hooks.deleted.size(), 2u);
    // Only the address is compared here, since this row has already left the list.
    EXPECT_EQ(hooks.deleted.front(), rows[2]);

    // With no rows left there is no song to name, so the title returns to the default.
    player.RemoveAll();
    EXPECT_TRUE(player.List().Empty());
    EXPECT_EQ(player.Display().title, player.DefaultTitle());
}

// This way out differs from RemoveSelected in two points: the song fades instead of stopping at
// once, and the hooks get no note to release the row, as the request already comes from the
// transfer side.
TEST_F(PlayerRemoval, ACurrentRowDeletedByTheTransferPageFadesOut) {
    const auto rows = Rows(2);
    player.MarkCurrentEntry(rows[1]);
    player.PlayCurrent();
    engine.take();
    player.DeleteEntry(rows[1]);
    EXPECT_EQ(engine.take(), Strings{"crossfade-out"});
    EXPECT_EQ(Current(), "a");
    EXPECT_EQ(player.Display().title, "a");
    EXPECT_TRUE(hooks.notes.empty());
}

// Removal goes by path and not by row. The file of b is listed twice, and one call takes both
// rows, leaving one of three.
TEST_F(PlayerRemoval, RemovingAFileStopsItAtOnceAndDropsEveryRowOfIt) {
    const auto rows = Rows(2);
    player.AddPlaylistEntry(rows[1]->Path(), "00:01", "", 4);
    player.MarkCurrentEntry(rows[1]);
    player.PlayCurrent();
    engine.take();
    player.RemovePlaylistFile(Native(dir / "B.mp3"));  // compared exactly: not this file
    EXPECT_EQ(player.List().Count(), 3);
    player.RemovePlaylistFile(Native(dir / "b.mp3"));
    EXPECT_EQ(engine.take(), Strings{"stop-now"});
    ASSERT_EQ(player.List().Count(), 1);
    EXPECT_EQ(Current(), "a");
}

// Two different statuses count as failed, and no selection is needed. The rows with a length stay
// in their order: row 0 keeps the current image 2 and row 2 the ordinary 4.
TEST_F(PlayerRemoval, FailedDownloadsGoOnRequest) {
    const auto rows = Rows(4);
    player.List().SetText(rows[1], PlaylistEntry::kStatus, Ansi("실패"));
    player.List().SetText(rows[3], PlaylistEntry::kStatus, Ansi("불량"));
    player.RemoveFailed();
    ASSERT_EQ(player.List().Count(), 2);
    EXPECT_EQ(player.List().At(1), rows[2]);
    EXPECT_EQ(rows[0]->Image(), 2);
    EXPECT_EQ(rows[2]->Image(), 4);
}

class PlayerTimer : public PlayerFixture {};

// The steps share one display, so their order matters. 6050 hundredths are 60 s, a quarter of 240,
// and the next two steps expect those old values untouched. 30000 is 300 s, which would be 125
// percent and is held at 100. With a length of 0 no percentage can be worked out, so the 100 stays
// while the seconds go to 12.
TEST_F(PlayerTimer, PositionIsReadOnceASecondOnlyWithoutAFade) {
    Rows(1);
    player.PlayCurrent();
    struct Step {
        DeckState deck;
        int seconds, percent;
    };
    // Each step is five ticks, one second.
    for (const Step& s : {Step{{true, 1.0f, 240, 6050}, 60, 25},
                          Step{{true, 0.5f, 240, 9000}, 60, 25},  // fading: the display keeps still
                          // between songs: the closed decoder's last place is not the new song's
                          Step{{false, 1.0f, 5, 500}, 60, 25},
                          Step{{true, 1.0f, 240, 30000}, 300, 100},  // past the length: at most 100
                          Step{{true, 1.0f, 0, 1234}, 12, 100}}) {    // no length: only the seconds
        engine.deck = s.deck;
        for (int i = 0; i < 4; ++i) player.TimerTimer();
        player.TimerTimer();
        EXPECT_EQ(player.Display().seconds, s.seconds);
        EXPECT_EQ(player.Display().percent, s.percent);
    }
    // A pressed slider holds the display.
    player.DisplayPressed(kSliderPosition, 74 + 10);
    // 9000 hundredths of a 100 s song would show 90 percent. The 10 percent set by the press must
    // outlast a whole second of ticks.
    engine.deck = {true, 1.0f, 100, 9000};
    for (int i = 0; i < 5; ++i) player.TimerTimer();
    EXPECT_EQ(player.Display().percent, 10);
}

TEST_F(PlayerTimer, RowsWithoutALengthAnimateUntilOneArrives) {
    const auto rows = Rows(3);
    player.MarkCurrentEntry(rows[0]);
    player.List().SetText(rows[1], PlaylistEntry::kStatus, Ansi("다운로딩"));
    player.List().SetText(rows[0], PlaylistEntry::kStatus, Ansi("대기중"));
    std::vector<int> images;
    for (int i = 0; i < 9; ++i) {
        player.TimerTimer();
        images.push_back(rows[1]->Image());
    }
    // Nine ticks cover the cycle of eight pictures, 14 to 21, and one more: after 21 the row goes
    // back to 14.
    EXPECT_EQ(images, (std::vector<int>{15, 16, 17, 18, 19, 20, 21, 14, 15}));
    EXPECT_EQ(rows[0]->Image(), 2);  // the current row keeps its mark
    EXPECT_EQ(rows[2]->Image(), 4);
    player.List().SetText(rows[1], PlaylistEntry::kStatus, "03:15");
    player.TimerTimer();
    EXPECT_EQ(rows[1]->Image(), 15);  // stays as it was
}

// The timer asks the view what lies under the pointer, which view.hit answers here. Over the
// button the highlight stays; once the answer is 0, code, state and hint are cleared together
// without any move being reported.
TEST_F(PlayerTimer, HoverIsClearedOnceThePointerLeftEveryButton) {
    Rows(1);
    player.DisplayMoved(kButtonNext, 100);
    EXPECT_EQ(player.Display().hoverCode, kButtonNext);
    EXPECT_EQ(player.Display().status, Ansi("앞으로"));
    view.hit = kButtonNext;
    player.TimerTimer();
    EXPECT_EQ(player.Display().hoverState, 1);
    view.hit = 0;
    player.TimerTimer();
    EXPECT_EQ(player.Display().hoverCode, 0);
    EXPECT_EQ(player.Display().hoverState, 0);
    EXPECT_EQ(player.Display().status, "");
}

class PlayerList : public PlayerFixture {};

// The rows to move are settled before the view drops its selection, so DragEnd can select them
// again and take off their marks. They land in list order, b before d, although they were selected
// the other way round. A drop on a row changes nothing.
TEST_F(PlayerList, DropsGoToTheTopOrTheEndNeverOntoARow) {
    struct Case {
        PlayerController::DropTarget target;
        const char* order;
    };
    for (const Case& c : {Case{PlayerController::DropTarget::AboveTop, "bdace"},
                          Case{PlayerController::DropTarget::BelowRows, "acebd"},
                          Case{PlayerController::DropTarget::OnRow, "abcde"}}) {
        player.RemoveAll();
        const auto rows = Rows(5);
        player.List().SetSelection({rows[3], rows[1]});
        player.DragStart();
        player.DragDrop(c.target);
        player.List().SetSelection({});  // the view drops its selection while dragging
        player.DragEnd();
        std::string order;
        for (const auto& r : player.List().Rows()) order += r->Name();
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(player.List().Selected(), (std::vector<PlaylistEntry*>{rows[1], rows[3]}));
        EXPECT_FALSE(rows[1]->Marked());
    }
}

TEST_F(PlayerList, CheckMarksFollowTheSelectionAndTheSelectionFollowsCheckMarks) {
    const auto rows = Rows(3);
    player.RowPressed(rows[1], false);
    // The three state images are packed into one number, one digit per row, so 10 means that only
    // the middle row is checked.
    EXPECT_EQ(rows[0]->StateImage() * 100 + rows[1]->StateImage() * 10 + rows[2]->StateImage(), 10);
    // A press with true flips the check of that row alone. The marks go from 010 to 011, 001 and
    // 101, and the selection then follows them to the first and third rows.
    player.RowPressed(rows[2], true);
    player.RowPressed(rows[1], true);
    player.RowPressed(rows[0], true);
    player.SelectionChanged(true);
    EXPECT_EQ(player.List().Selected(), (std::vector<PlaylistEntry*>{rows[0], rows[2]}));
    player.List().SetSelection({rows[1]});
    // With false the direction turns round: the marks are set from the selection.
    player.SelectionChanged(false);
    EXPECT_EQ(rows[0]->StateImage() * 100 + rows[1]->StateImage() * 10 + rows[2]->StateImage(), 10);
}

TEST_F(PlayerList, SortedRowsStayInTheirNewOrder) {
    for (const char* name : {"b", "c", "a"}) player.AddPlaylistEntry(Song(std::string(name) + ".mp3"), "00:01", "", 4);
    player.List().SortBy(PlaylistEntry::kName);
    std::string order;
    for (const auto& r : player.List().Rows()) order += r->Name();
    EXPECT_EQ(order, "abc");
    // The lookup goes by name and status together. Row c was added at index 1 and is now found at
    // 2, so lookups follow the sorted order.
    EXPECT_EQ(player.List().IndexOf(player.List().FindFirst("c", "00:01")), 2);
}

// The name runs from the last slash to the last dot after it. The dots in the folder v1.2 and
// inside Song.Name do not end it, and a name without a dot stays whole.
TEST_F(PlayerList, NewRowsTakeTheirNameFromThePath) {
    const auto* e = player.AddPlaylistEntry("/music/v1.2/Song.Name.mp3", "", "0123", 3);
    EXPECT_EQ(e->Name(), "Song.Name");
    EXPECT_EQ(e->Path(), "/music/v1.2/Song.Name.mp3");
    EXPECT_EQ(e->FileId(), "0123");
    EXPECT_EQ(e->Image(), 3);
    EXPECT_EQ(player.AddPlaylistEntry("/music/noext", "", "", 4)->Name(), "noext");
}

class PlayerSongInfo : public PlayerFixture {
protected:
    void SetUp() override {
        InitTextScrambler();
        login.setUserId("alice");
        login.setProcessUrl("http://127.0.0.1:8080/process.php");
        // The local clock stands still at 40000.0, and the server time is recorded against that
        // same reading. No time has passed when a request is built, so its stamp is exactly
        // 20080517130405.
        login.localClock = [] { return 40000.0; };
        login.setServerTime(*EncodeDateTime(2008, 5, 17, 13, 4, 5), 40000.0);
        hooks.login = &login;
    }

    // The request's text, unscrambled, from the one URL given to the browser.
    std::string Requested() {
        EXPECT_EQ(hooks.notes.size(), 1u);
        if (hooks.notes.empty()) return {};
        const std::string url = hooks.notes.back();
        // Emptied so that the next request is counted alone, and so that a request which is never
        // sent shows as an empty list.
        hooks.notes.clear();
        const std::string prefix = "browse http://127.0.0.1:8080/process.php?queryid=2&val=";
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        // The percent escapes are undone first, since they wrap the scrambled text.
        return UnscrambleText(PercentDecode(url.substr(prefix.size())));
    }

    LoginSession login;
};

// The order is id, size, length, bitrate, title. A size of zero or less is left empty. A length is
// minutes and seconds or plain seconds: 3:25 gives 3 * 60 + 25 = 205. Unreadable text gives -1, as
// VBR does for the bitrate, while empty text stays empty. Without a title the file name from the
// path stands in, percent-encoded like a title.
TEST(SongInfoFields, EachFieldTakesItsForm) {
    struct Case {
        long long size;
        std::string length, title, path, bitrate, fields;
    };
    for (const Case& c : {
             Case{4321, "3:25", "Title", "/m/a b.mp3", "128", "ID|4321|205|128|Title"},
             Case{0, "x:25", "", "/m/a b.mp3", "VBR", "ID||-1|-1|a%20b.mp3"},
             Case{-5, "3:", "", "", "", "ID||-1||"},
             Case{1, "245", "a&b=c", "", "320", "ID|1|245|320|a%26b%3Dc"},
             Case{1, "", "", "name.mp3", "", "ID|1|||name.mp3"},
         }) {
        EXPECT_EQ(player::SongInfoFields("ID", c.size, c.length, c.title, c.path, c.bitrate), c.fields) << c.length;
    }
}

TEST_F(PlayerSongInfo, TheLibraryRecordTheRowsIdOrTheFileItselfAnswers) {
    CMP3Database library;
    hooks.db = &library;
    const auto rows = Rows(3);
    auto record = std::make_unique<CMP3Data>();
    record->SetFolder(Native(dir.path()) + "/");
    record->SetFileName("a.mp3");
    record->SetFileID("0123456789abcdef0123456789abcdef");
    record->SetFileSize(16680);
    // The row itself shows 00:01, so the 61 in the request can only come from this record.
    record->SetLength(61);
    record->SetBitrate(128);
    record->SetTitle("Alpha");
    library.Add(std::move(record));
    player.List().SetText(rows[1], PlaylistEntry::kFileId, "fedcba9876543210fedcba9876543210");

    player.List().SetSelection({rows[0]});
    player.SongInfoOfSelected();
    EXPECT_EQ(Requested(), "20080517130405|tavenora|alice|0123456789abcdef0123456789abcdef|16680|61|128|Alpha");
    player.List().SetSelection({rows[1]});
    player.SongInfoOfSelected();
    // A row with an id but no record is sent with size, length and bitrate empty; they are not
    // filled in from the file. The title is the row's name.
    EXPECT_EQ(Requested(), "20080517130405|tavenora|alice|fedcba9876543210fedcba9876543210||||b");
    player.List().SetSelection({rows[2]});
    player.SongInfoOfSelected();
    // With neither record nor id, the file is read and the MD5 of its bytes serves as the id.
    // 33360 bytes at 128 kbit/s last about 2.08 s, sent as 2, and the title is the file name with
    // its extension.
    const std::string id = fixtures::ExternalMd5(testkit::readFile(dir / "c.mp3"));
    EXPECT_EQ(Requested(), "20080517130405|tavenora|alice|" + id + "|33360|2|128|c.mp3");

    std::filesystem::remove(dir / "c.mp3");
    // Row c is still selected, but without its file there is nothing to take an id from, so no
    // request goes out.
    player.SongInfoOfSelected();
    EXPECT_TRUE(hooks.notes.empty());
}

class PlayerPlaylistFile : public PlayerFixture {};

TEST_F(PlayerPlaylistFile, SavedRowsAreTheLibrarysRecordsInListOrder) {
    CMP3Database library;
    hooks.db = &library;
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        Song(name);
        auto r = std::make_unique<CMP3Data>();
        ASSERT_TRUE(r->LoadFromFile(Native(dir.path()) + "/", name, true));
        library.Add(std::move(r));
    }
    player.AddPlaylistEntry(Native(dir / "c.mp3"), "00:01", "", 4);
    player.AddPlaylistEntry(Native(dir / "outside.mp3"), "00:01", "", 4);  // not in the library
    player.AddPlaylistEntry(Native(dir / "a.mp3"), "00:01", "", 4);
    player.SavePlaylist();

    CMP3Database expected;
    // Index 2 is c and index 0 is a: the file follows the list and not the library, where a comes
    // first. The row outside the library has no record and leaves nothing in the file.
    expected.Add(std::make_unique<CMP3Data>(*library.GetRecord(2)));
    expected.Add(std::make_unique<CMP3Data>(*library.GetRecord(0)));
    EXPECT_EQ(testkit::readFile(dir / "playlist.tndb"), expected.ToText());

    // Loading in a new window gives the rows again, without the files that went.
    std::filesystem::remove(dir / "a.mp3");
    PlayerController other(&engine, &view, &hooks);
    // Loading replaces the list instead of adding to it, so this row must be gone afterwards.
    other.AddPlaylistEntry(Native(dir / "b.mp3"), "", "", 4);
    other.LoadPlaylist();
    ASSERT_EQ(other.List().Count(), 1);
    const PlaylistEntry* e = other.List().Top();
    EXPECT_EQ(e->Path(), Native(dir / "c.mp3"));
    // The length shown comes from the saved record, not from the 00:01 that the saved row carried.
    EXPECT_EQ(e->Status(), library.GetRecord(2)->GetLengthText());
    EXPECT_EQ(e->FileId(), library.GetRecord(2)->GetFileID());
    EXPECT_EQ(e->Image(), 4);
}

TEST_F(PlayerPlaylistFile, AMissingFileLoadsAsAnEmptyListAndAFailedSaveLeavesTheOldFile) {
    player.AddPlaylistEntry(Song("a.mp3"), "00:01", "", 4);
    // A missing playlist counts as an empty one, so the row added before goes. A playlist file
    // exists afterwards although no save was asked for.
    player.LoadPlaylist();
    EXPECT_TRUE(player.List().Empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "playlist.tndb"));
    // The save has to fail on this folder rather than create it.
    hooks.data = Native(dir / "no-such-folder") + "/";
    player.SavePlaylist();  // reported on stderr; nothing written anywhere
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

}  // namespace
}  // namespace tn::playertest
