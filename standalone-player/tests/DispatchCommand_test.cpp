// The command channel over a recorder: every command letter, the texts a window takes, and the
// start's restored playlist.

#include "platform/Registry.h"
#include "standalone-player/tests/LumeoFixture.h"

namespace tn::lumeo::testing {
namespace {

using Calls = std::vector<std::string>;

// Each test sends command texts through Run to a real LumeoCore whose audio engine and view are
// recorders, then compares the engine calls, the playlist and the view's counters with what is
// expected. Run empties both recorders before dispatching, so what they hold afterwards belongs to
// that one command. The playlist is not reset, so commands within a test build on each other and
// their order matters. Songs are small files written into a temporary folder that also serves as
// TAVENORA_HOME.
class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() {
        auto recorder = std::make_unique<RecorderEngine>();
        // Taken before the move, because the local unique_ptr no longer holds the recorder once it
        // is handed to the mixer.
        engine = recorder.get();
        core.StartMixer(std::move(recorder));
        core.SetView(&view);
        // Posted work runs inside the call that posts it, so its effects are there when Run reads
        // the recorders.
        list().SetPoster([](std::function<void()> fn) { fn(); });
    }

    CPlaylist& list() { return core.Playlist(); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Song(const std::string& name) {
        testkit::writeFile(dir / name, SongBytes(10));
        return Path(name);
    }
    void Songs(std::initializer_list<const char*> names) {
        // A failed ASSERT leaves only this helper, not the test that called it; the remaining
        // names are then not added.
        for (const char* n : names) ASSERT_EQ(list().AddFile(Song(n), false), 1);
    }
    // Runs a command and gives the engine's calls it made.
    Calls Run(const std::string& text) {
        // Drops the calls made by the test's own setup, such as the play from PlayCurrent, which
        // would otherwise be counted as the command's.
        engine->take();
        view.reset();
        core.DispatchCommand(text);
        return engine->take();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < list().Count(); ++i) out.push_back(list().Entry(i).name);
        return out;
    }

    // Declaration order matters: env and core are initialised from dir, and destruction in reverse
    // keeps the folder and the variable in place until core is gone.
    testkit::TempDir dir{"lumeo-dispatch"};
    testkit::ScopedEnv env{"TAVENORA_HOME", dir.path().string()};
    LumeoCore core{LumeoPaths{dir.path(), dir.path() / "data"}};
    RecorderView view;
    RecorderEngine* engine = nullptr;
};

TEST_F(DispatchTest, APathReplacesTheListAndPlaysIt) {
    Songs({"old.mp3"});
    std::filesystem::create_directories(dir / "album");
    for (const char* n : {"album/1.mp3", "album/2.mp3"}) Song(n);
    list().SetPlayModes(CPlaylist::kPlaySelected, false, false);
    // A text without a leading colon is taken as a path, and a folder brings in the songs inside
    // it. The two crossfade-outs are the same pair that ":c" records when it clears the list.
    EXPECT_EQ(Run(Path("album")), (Calls{"crossfade-out", "crossfade-out", "play " + Path("album/1.mp3")}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"1.mp3", "2.mp3"}));
    EXPECT_TRUE(list().Entry(0).selected && list().Entry(1).selected);  // "selected only" marks them all
    EXPECT_EQ(list().Current(), 0);
    EXPECT_TRUE(list().Playing());
    // Nothing addable: the list ends empty and nothing plays.
    EXPECT_EQ(Run(Path("notes.txt")), (Calls{"crossfade-out", "crossfade-out"}));
    EXPECT_EQ(list().Count(), 0);
}

TEST_F(DispatchTest, LettersAndTheirArguments) {
    // The cases run in order on one list, so names is the whole list after that step: "add and
    // play" adds a.mp3 a second time and expects both entries. The two counters cover a single
    // command.
    struct Case {
        const char* name;
        std::string text;
        Calls calls;
        std::vector<std::string> names;
        int mainWindows, playlistPages;
    };
    const std::string a = Song("a.mp3");
    const Case cases[] = {
        {"empty", "", {}, {}, 0, 0},
        {"a colon alone", ":", {}, {}, 0, 0},
        {"unknown letter", ":z " + a, {}, {}, 0, 0},
        {"add, any third character", ":a?" + a, {}, {"a.mp3"}, 1, 1},
        {"add and play", ":f " + a, {"play " + a}, {"a.mp3", "a.mp3"}, 1, 1},
        {"show", ":w", {}, {"a.mp3", "a.mp3"}, 1, 0},
        {"add refused: nothing more", ":a /" + std::string(300, 'p'), {}, {"a.mp3", "a.mp3"}, 1, 0},
        {"clear", ":c", {"crossfade-out", "crossfade-out"}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.text), c.calls);
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(view.mainWindows, c.mainWindows);
        EXPECT_EQ(view.playlistPages, c.playlistPages);
    }
}

TEST_F(DispatchTest, MarkThenAddsThenStartPlaysTheFirstAdded) {
    Songs({"a.mp3", "b.mp3"});
    EXPECT_EQ(Run(":s"), Calls{});  // no mark: nothing
    Run(":m");
    // The mark is the entry count when ":m" ran, here 2, which is the index the next added song
    // (c.mp3) receives. ":s" plays from there and resets the mark to -1, so a second ":s" does
    // nothing.
    EXPECT_EQ(list().Mark(), 2);
    Run(":a " + Song("c.mp3"));
    Run(":a " + Song("d.mp3"));
    EXPECT_EQ(Run(":s"), (Calls{"crossfade-out", "play " + Path("c.mp3")}));
    EXPECT_EQ(list().Current(), 2);
    EXPECT_EQ(list().Mark(), -1);
    EXPECT_EQ(Run(":s"), Calls{});
}

TEST_F(DispatchTest, PlayScrollsTheCurrentEntryIntoView) {
    for (int i = 0; i < 30; ++i) ASSERT_EQ(list().AddFile("/m/" + std::to_string(i) + ".mp3", false), 1);
    // Thirty entries with a last top of 20 mean ten rows to a page. Entry 25 would become the top
    // but is capped at 20; 22 lies within rows 20 to 29 and moves nothing; 3 lies above them and
    // becomes the top itself.
    list().SetCurrent(25);
    EXPECT_EQ(Run(":p"), (Calls{"crossfade-out", "play /m/25.mp3"}));
    EXPECT_EQ(list().Top(), 20);  // as far as the last page allows
    EXPECT_EQ(view.lists, 2);
    list().SetCurrent(22);
    Run(":p");
    EXPECT_EQ(list().Top(), 20);  // already shown: no scroll
    list().SetCurrent(3);
    Run(":p");
    EXPECT_EQ(list().Top(), 3);
}

TEST_F(DispatchTest, DeleteRemovesEveryEntryOfThePathAndStopsItsFile) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        int current;
        const char* removed;
        std::vector<std::string> left;
        // Removing an entry before the current one shifts it down (2 becomes 1). Removing the
        // current one leaves the index on the entry that moved into its place, or goes to 0 when
        // it was the last in the list; an empty list gives -1.
        int currentAfter;
        Calls calls;
        bool redraw;
    } cases[] = {
        {"the playing entry", {"a.mp3", "b.mp3", "c.mp3"}, 1, "b.mp3", {"a.mp3", "c.mp3"}, 1, {"stop-now"}, true},
        {"one before it", {"a.mp3", "b.mp3", "c.mp3"}, 2, "a.mp3", {"b.mp3", "c.mp3"}, 1, {}, true},
        {"at the end", {"a.mp3", "b.mp3", "c.mp3"}, 2, "c.mp3", {"a.mp3", "b.mp3"}, 0, {"stop-now"}, true},
        {"twice in the list", {"a.mp3", "b.mp3", "a.mp3"}, 1, "a.mp3", {"b.mp3"}, 0, {}, true},
        {"the last one", {"a.mp3"}, 0, "a.mp3", {}, -1, {"stop-now"}, true},
        {"no such path", {"a.mp3", "b.mp3"}, 0, "z.mp3", {"a.mp3", "b.mp3"}, 0, {}, false},
        {"the same name in another case", {"a.mp3"}, 0, "A.mp3", {"a.mp3"}, 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from an empty list, since the previous one leaves its entries behind.
        list().ClearPlaylist();
        for (const char* e : c.entries) ASSERT_EQ(list().AddFile(Song(e), false), 1);
        list().SetCurrent(c.current);
        list().PlayCurrent();
        EXPECT_EQ(Run(":d " + Path(c.removed)), c.calls);
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(list().Current(), c.currentAfter);
        EXPECT_EQ(view.redraws() > 0, c.redraw);
        // Playback goes on exactly when the deleted path was not the playing entry's.
        EXPECT_EQ(list().Playing(), c.calls.empty() && !c.left.empty());
    }
}

TEST_F(DispatchTest, RenameDropsTheDownloadSuffixAndRenamesTheOpenFile) {
    const std::string tave = Song("X.mp3.TAVE");
    ASSERT_EQ(list().AddFile(tave, false), 1);
    Songs({"Y.mp3"});
    ASSERT_EQ(list().AddFile(tave, false), 1);  // the same path twice
    list().SetCurrent(0);
    list().PlayCurrent();
    // The engine is given the old path, suffix included, and only because that entry is playing.
    // Entries 0 and 2 share the path, so both lose the suffix.
    EXPECT_EQ(Run(":r " + tave), Calls{"rename " + tave});
    EXPECT_EQ(list().Entry(0).path, Path("X.mp3"));
    EXPECT_STREQ(list().Entry(0).name, "X.mp3");
    EXPECT_STREQ(list().Entry(2).name, "X.mp3");
    EXPECT_GT(view.redraws(), 0);
    // Without the suffix: nothing changes, but the list is redrawn.
    EXPECT_EQ(Run(":r " + Path("Y.mp3")), Calls{});
    EXPECT_STREQ(list().Entry(1).name, "Y.mp3");
    EXPECT_GT(view.redraws(), 0);
    // No entry has this path, so there is no redraw, unlike Y.mp3, which is found but has nothing
    // to drop.
    EXPECT_EQ(Run(":r /nowhere.TAVE"), Calls{});
    EXPECT_EQ(view.redraws(), 0);
    // Not playing: only the entry changes. Never down to an empty path.
    list().ClearPlaylist();
    ASSERT_EQ(list().AddFile(".TAVE", false), 1);
    ASSERT_EQ(list().AddFile(Path("Z.TAVE"), false), 1);
    // Dropping the suffix here would leave nothing, so the entry keeps its path.
    EXPECT_EQ(Run(":r .TAVE"), Calls{});
    EXPECT_STREQ(list().Entry(0).path, ".TAVE");
    EXPECT_EQ(Run(":r " + Path("Z.TAVE")), Calls{});
    EXPECT_EQ(list().Entry(1).path, Path("Z"));
}

TEST_F(DispatchTest, TheWindowTakesTextsUnder255Bytes) {
    // The 254 counts the whole command, not the path: 3 bytes of ":a " plus 251.
    const std::string path254 = "/" + std::string(250, 'p');  // ":a " + 251 bytes
    EXPECT_EQ(core.HandleCopyData(":a " + path254), 1);
    EXPECT_EQ(list().Count(), 1);
    EXPECT_EQ(core.HandleCopyData(":a " + path254 + "q"), 0);  // 255 bytes: refused, nothing done
    EXPECT_EQ(list().Count(), 1);
    // The explicit length of 14 carries the NUL and "junk" into the string; without it the literal
    // would end at the NUL and the cut would go untested.
    EXPECT_EQ(core.HandleCopyData(std::string(":a /x.mp3\0junk", 14)), 1);  // the text ends at a NUL
    EXPECT_STREQ(list().Entry(1).path, "/x.mp3");
    EXPECT_EQ(core.HandleCopyData(""), 1);
}

TEST_F(DispatchTest, AStartLandsOnTheSavedSong) {
    std::filesystem::create_directories(dir / "data");
    const SettingsContext context{dir.path().string() + "/", dir.path().string(), 0, 0};
    struct Case {
        // A saved index outside the list falls back to the first entry: with 5 entries the last
        // index is 4, so 5 gives 0, as do -1 and -2. An empty list gives -1 whatever was saved.
        int entries, saved, current;
    } cases[] = {{0, 3, -1}, {5, 5, 0}, {6, 0, 0}, {6, -1, 0}, {6, -2, 0}, {6, 5, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, saved " + std::to_string(c.saved));
        std::string text = "VERSION 10\r\n";
        for (int i = 0; i < c.entries; ++i) text += "ADD /m/" + std::to_string(i) + ".mp3\r\n";
        testkit::writeFile(dir / "data" / "HISTORY.PLA", text);
        // Despite its name, the call with true stores the value, which the load and restore below
        // then pick up.
        ReadSettingDword("PlaylistCurrentSong", c.saved, true);
        core.LoadSettings(context, 0);
        core.RestorePlaylist();
        EXPECT_EQ(list().Count(), c.entries);
        EXPECT_EQ(list().Current(), c.current);
        EXPECT_FALSE(list().Playing());
    }
    // Quitting keeps the list and where it stood.
    list().SetSelected(2, true);
    // The last case left six entries, so 2 and 4 are valid indexes. The position goes to the
    // settings and the list to HISTORY.PLA, hence the two saves.
    list().SetCurrent(4);
    core.SaveSettings();
    ASSERT_TRUE(core.SaveHistory());
    EXPECT_NE(testkit::readFile(dir / "data" / "HISTORY.PLA").find("ADD /m/2.mp3\r\nSELECTED\r\n"), std::string::npos);
    EXPECT_EQ(ReadSettingDword("PlaylistCurrentSong", -1), 4);
}

}  // namespace
}  // namespace tn::lumeo::testing
