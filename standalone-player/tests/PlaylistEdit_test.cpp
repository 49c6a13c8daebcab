// Removing, moving and sorting entries; the transport; the mixer's events.

#include "platform/Text.h"
#include "standalone-player/tests/LumeoFixture.h"

namespace tn::lumeo::testing {
namespace {

using Calls = std::vector<std::string>;

class PlaylistEditTest : public PlaylistFixture {
protected:
    void Select(std::initializer_list<int> indexes) {
        list.SelectAll(false);
        for (int i : indexes) list.SetSelected(i, true);
    }
    std::vector<int> SelectedIndexes() const {
        std::vector<int> out;
        for (int i = 0; i < list.Count(); ++i)
            if (list.Entry(i).selected) out.push_back(i);
        return out;
    }
};

TEST_F(PlaylistEditTest, RemovalsKeepTheCurrentIndexOnItsEntry) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        int current;
        int (CPlaylist::*remove)();
        std::vector<std::string> left;
        int currentAfter;
        bool stops;
    } cases[] = {
        // The removed current entry leaves the index on the entry that came next.
        {"selected, current among them", {1, 3}, 3, &CPlaylist::RemoveSelected, {"a.mp3", "c.mp3", "e.mp3", "f.mp3"}, 2, true},
        {"unselected, current kept", {1, 4}, 4, &CPlaylist::RemoveUnselected, {"b.mp3", "e.mp3"}, 1, false},
        {"current past the new end", {4, 5}, 5, &CPlaylist::RemoveSelected, {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}, 0, true},
        {"all", {}, 2, &CPlaylist::RemoveUnselected, {}, -1, true},
        {"none", {}, 2, &CPlaylist::RemoveSelected, {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.ClearPlaylist();
        Entries(6);
        list.SelectAll(false);
        for (int i : c.selected) list.SetSelected(i, true);
        list.SetCurrent(c.current);
        engine.take();
        view.reset();
        (list.*c.remove)();
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(list.Current(), c.currentAfter);
        EXPECT_EQ(list.Anchor(), -1);
        EXPECT_EQ(engine.take(), c.stops ? Calls{"crossfade-out"} : Calls{});
    }
    // RemoveSelected selects what now stands at the highest removed index.
    list.ClearPlaylist();
    Entries(6);
    Select({1, 3});
    list.RemoveSelected();
    EXPECT_EQ(SelectedIndexes(), std::vector<int>{3});

    // Dead links: entries whose file cannot be opened.
    list.ClearPlaylist();
    Entries(3);
    list.AddFile(Path("ghost.mp3"), false);
    list.SetCurrent(3);
    std::filesystem::remove(dir / "b.mp3");
    EXPECT_EQ(list.RemoveDeadLinks(), 2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp3", "c.mp3"}));
    EXPECT_EQ(list.Current(), 0);
}

TEST_F(PlaylistEditTest, SelectedEntriesMovePastUnselectedOnes) {
    Entries(30);
    list.SetVisibleLines(10);
    list.SetTop(20);
    Select({25});
    list.SetCurrent(20);
    list.MoveSelectedUp(10);  // the right press: a page
    EXPECT_EQ(SelectedIndexes(), std::vector<int>{15});
    EXPECT_STREQ(list.Entry(15).name, "z.mp3");
    EXPECT_STREQ(list.Entry(16).name, "p.mp3");
    EXPECT_EQ(list.Current(), 21);  // its entry moved down by one
    EXPECT_EQ(list.Top(), 10);

    // A left press: one place, never past a selected entry or the first.
    Select({0, 1, 3, 5});
    list.MoveSelectedUp(1);
    EXPECT_EQ(SelectedIndexes(), (std::vector<int>{0, 1, 2, 4}));
    Select({12});
    list.MoveSelectedUp(10);  // ten places at most: from 12 to 2
    EXPECT_EQ(SelectedIndexes(), std::vector<int>{2});

    // Down, the mirror image.
    Select({15});
    const std::string moving = list.Entry(15).name;
    list.MoveSelectedDown(10);
    EXPECT_EQ(SelectedIndexes(), std::vector<int>{25});
    EXPECT_EQ(list.Entry(25).name, moving);
    Select({27, 29});
    list.MoveSelectedDown(10);
    EXPECT_EQ(SelectedIndexes(), (std::vector<int>{28, 29}));
}

TEST_F(PlaylistEditTest, SortingEqualsRepeatedSwapsOfGreaterNeighbours) {
    // File names with ties and letter cases; the same name in two folders ties exactly.
    const char* names[] = {"beta.mp3", "Alpha.mp3", "gamma.mp3", "alpha.mp3", "BETA.mp3", "delta.mp3", "alpha.mp3", "Gamma.mp3"};
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(names); ++i) {
        const std::string folder = "/music/" + std::to_string(i) + "/";
        paths.push_back(folder + names[i]);
        ASSERT_EQ(list.AddFile(paths.back(), false), 1);
    }
    list.SetCurrent(6);
    // The literal sort: passes over adjacent pairs, swapping those that compare greater.
    std::vector<std::string> expected = paths;
    auto name = [](const std::string& p) { return p.substr(p.rfind('/') + 1); };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < expected.size(); ++i)
            if (platform::icompare(name(expected[i]), name(expected[i + 1])) > 0) {
                std::swap(expected[i], expected[i + 1]);
                swapped = true;
            }
    }
    list.SortPlaylist();
    std::vector<std::string> sorted;
    for (int i = 0; i < list.Count(); ++i) sorted.push_back(list.Entry(i).path);
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(list.Entry(list.Current()).path, paths[6]);  // the current entry stays current
}

TEST_F(PlaylistEditTest, TransportQueuesTheMixersCommands) {
    Entries(3);
    list.PlayCurrent();  // no current entry: the first
    EXPECT_EQ(engine.take(), Calls{"play " + Path("a.mp3")});
    EXPECT_TRUE(list.Playing());
    list.TogglePause();
    EXPECT_EQ(engine.take(), Calls{"fade-out"});
    EXPECT_TRUE(list.Paused());
    engine.position = 12.0f;
    list.PlayCurrent();  // resumes where deck 0 stopped
    EXPECT_EQ(engine.take(), Calls{"crossfade-to 12 " + Path("a.mp3")});
    list.PlayNext();
    EXPECT_EQ(engine.take(), (Calls{"crossfade-out", "play " + Path("b.mp3")}));
    list.PlayPrevious();
    EXPECT_EQ(engine.take(), (Calls{"crossfade-out", "play " + Path("a.mp3")}));
    view.reset();
    list.StopPlayback();
    EXPECT_EQ(engine.take(), Calls{"crossfade-out"});
    EXPECT_FALSE(list.Playing());
    EXPECT_EQ(view.lists, 1);
    // Stopped, next only moves on and reads the tag.
    list.PlayNext();
    EXPECT_EQ(engine.take(), Calls{});
    EXPECT_EQ(list.Current(), 1);
    // Enter on the playlist page plays the first selected entry it shows.
    list.SetSelected(2, true);
    list.PlaySelectedOnEnter(true);
    EXPECT_EQ(engine.take(), (Calls{"crossfade-out", "play " + Path("c.mp3")}));
}

TEST_F(PlaylistEditTest, EndOfSongQueuesTheNextAndRunsItAtOnce) {
    Entries(3);
    list.SetRotateEverySong(true);
    list.PlayCurrent();
    engine.take();
    view.reset();
    EXPECT_EQ(list.OnSoundEvent(CPlaylist::kDeckEnded, false, 0), 0);  // another deck ran out
    EXPECT_EQ(list.OnSoundEvent(CPlaylist::kDeckEnded, true, 0), 1);
    EXPECT_EQ(engine.take(), (Calls{"stop-and-play " + Path("b.mp3"), "run"}));
    EXPECT_EQ(list.Current(), 1);
    EXPECT_EQ(view.plugins, 1);
    EXPECT_EQ(view.lists, 1);
    EXPECT_EQ(list.OnSoundEvent(CPlaylist::kDeckEnded, true, 0), 1);
    engine.take();
    // The end of the list without repeat: the deck stops, nothing plays, the first is current.
    EXPECT_EQ(list.OnSoundEvent(CPlaylist::kDeckEnded, true, 0), 0);
    EXPECT_EQ(engine.take(), Calls{"crossfade-out"});
    EXPECT_FALSE(list.Playing());
    EXPECT_EQ(list.Current(), 0);
    EXPECT_EQ(list.OnSoundEvent(CPlaylist::kDeckEnded, true, 0), 0);  // not playing: nothing
    EXPECT_EQ(engine.take(), Calls{});
}

TEST_F(PlaylistEditTest, PositionsShowAsSixDigitsUpTo99Minutes) {
    struct Case {
        int hundredths;
        TimeDigits digits;
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0}},
        {5999, {0, 0, 5, 9, 9, 9}},          // 0:59.99
        {60500, {1, 0, 0, 5, 0, 0}},         // 10:05.00, the total minutes
        {360000 - 1, {5, 9, 5, 9, 9, 9}},    // 59:59.99
        {720000, {9, 9, 5, 9, 9, 9}},        // two hours stop at 99:59.99
        {-5, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeDigitsOf(c.hundredths), c.digits) << c.hundredths;
        list.OnSoundEvent(CPlaylist::kPosition, true, c.hundredths);
        EXPECT_EQ(view.time, c.digits) << c.hundredths;
    }
    // A seek drag shows its own position; the mixer's wait.
    list.SetSeekDragging(true);
    list.OnSoundEvent(CPlaylist::kPosition, true, 100);
    EXPECT_EQ(view.time, cases[std::size(cases) - 1].digits);
    list.ShowPosition(100);
    EXPECT_EQ(view.time, (TimeDigits{0, 0, 0, 1, 0, 0}));
}

}  // namespace
}  // namespace tn::lumeo::testing
