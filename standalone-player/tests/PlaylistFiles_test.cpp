// Adding songs, folders and lists; tags; ".PLA" and ".M3U".

#include <sys/stat.h>

#include "standalone-player/tests/LumeoFixture.h"

namespace tn::lumeo::testing {
namespace {

namespace fs = std::filesystem;

using PlaylistFilesTest = PlaylistFixture;

// Saves one list with both flags on and again with both off, compares the bytes, then loads the
// fuller file into a second CPlaylist. The byte comparison fixes the format for other readers: a
// version line first, CRLF ends, and mark and tag lines after the ADD they describe.
TEST_F(PlaylistFilesTest, PlaListsRoundTripWithMarksAndTags) {
    testkit::writeFile(dir / "a.mp3", SongBytes(10, "Morning", "Kim"));
    Song("b.mp3");
    ASSERT_EQ(list.AddPath(Path("a.mp3")), 1);
    ASSERT_EQ(list.AddPath(Path("b.mp3")), 1);
    list.SetSelected(0, true);
    ASSERT_TRUE(list.SavePlaylistFile(Path("list.pla"), true, true));
    // The second song has neither mark nor title, so its ADD line stands alone; no empty TITLE or
    // ARTIST lines are written for it.
    EXPECT_EQ(testkit::readFile(dir / "list.pla"), "VERSION 10\r\nADD " + Path("a.mp3") +
                                                       "\r\nSELECTED\r\nTITLE Morning\r\nARTIST Kim\r\nALBUM Album\r\n"
                                                       "ADD " + Path("b.mp3") + "\r\n");
    ASSERT_TRUE(list.SavePlaylistFile(Path("plain.pla"), false, false));
    EXPECT_EQ(testkit::readFile(dir / "plain.pla"), "VERSION 10\r\nADD " + Path("a.mp3") + "\r\nADD " + Path("b.mp3") + "\r\n");

    CPlaylist again;
    // AddPath answers with the number of entries that joined: 1 for a song, 2 for this list file.
    ASSERT_EQ(again.AddPath(Path("list.pla")), 2);
    EXPECT_STREQ(again.Entry(0).title, "Morning");
    EXPECT_STREQ(again.Entry(0).artist, "Kim");
    EXPECT_STREQ(again.Entry(0).name, "a.mp3");
    EXPECT_TRUE(again.Entry(0).selected);
    EXPECT_FALSE(again.Entry(1).selected);
    EXPECT_EQ(again.Entry(1).track, -1);
    // No temporary file is left beside the list.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.path().extension() == ".pla";
    EXPECT_EQ(files, 2);
}

// Attribute lines (SELECTED, TITLE, ARTIST, ALBUM) belong to the entry before them, so the reader
// has to remember whether the last ADD was accepted. A damaged or foreign line costs only itself
// and the reading goes on.
TEST_F(PlaylistFilesTest, PlaListsAreReadTolerantly) {
    const std::string longTitle(300, 'T');
    // 3 + 300 + 4 = 307 bytes, beyond the 255 that an entry's path may take.
    const std::string longPath = "/x/" + std::string(300, 'p') + ".mp3";
    testkit::writeFile(dir / "odd.pla",
                       "SELECTED\r\nTITLE Nowhere\r\n"          // nothing in the list yet: ignored
                       "// a comment\nversion 10\n"
                       "add   /m/one.mp3\r\n"                    // any case, several blanks
                       "Selected\n"
                       "TITLE " + longTitle + "\n"
                       "PLAY /m/two.mp3\n"
                       "ALBUM\n"                                 // an empty value
                       "ADD " + longPath + "\n"                  // refused: it does not fit
                       "SELECTED\nARTIST Lost\n"                 // belong to the refused entry
                       "UNKNOWN words\n"
                       "ADD /m/three.mp3");                      // no line end
    // One, two and three join: PLAY adds an entry just as ADD does, and the refused long path is
    // not counted.
    ASSERT_EQ(list.LoadPlaylistFile(Path("odd.pla")), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"one.mp3", "two.mp3", "three.mp3"}));
    EXPECT_TRUE(list.Entry(0).selected);
    // A long title is cut to 31 characters where a long path is refused: a shortened title is
    // still readable, but a shortened path would name another file.
    EXPECT_EQ(std::string(list.Entry(0).title), std::string(31, 'T'));
    EXPECT_FALSE(list.Entry(1).selected);
    EXPECT_STREQ(list.Entry(1).artist, "");
    EXPECT_FALSE(list.Entry(2).selected);

    // A list that starts with SELECTED marks the last entry the list already had.
    testkit::writeFile(dir / "mark.pla", "SELECTED\nADD /m/four.mp3\n");
    // Entry 2 is three.mp3, checked above as unselected, so its mark can only come from this
    // file's first line. The result counts just the entry this load added.
    ASSERT_EQ(list.LoadPlaylistFile(Path("mark.pla")), 1);
    EXPECT_TRUE(list.Entry(2).selected);
    EXPECT_FALSE(list.Entry(3).selected);
    EXPECT_EQ(list.LoadPlaylistFile(Path("missing.pla")), 0);
}

TEST_F(PlaylistFilesTest, M3uLinesArePathsBesideTheList) {
    fs::create_directories(dir / "sub");
    Song("sub/x.mp3");
    Song("y.mp2");
    // The file exists so that a reader testing the disk before the "#" would add it and fail the
    // count below.
    Song("sub/#x.mp3");  // a comment is no path, whatever lies on the disk
    testkit::writeFile(dir / "sub" / "list.m3u",
                       "#EXTM3U\r\n  x.mp3\r\n#x.mp3\n  #EXTINF:3,y\n..\\y.mp2\n\n" + Path("sub/x.mp3") +
                           "\nnot-a-song.txt\nlist.m3u\n");
    // The three are x.mp3 with its blanks trimmed, y.mp2 through a backslash path, and the full
    // path. The first and third name the same song: duplicates are kept.
    ASSERT_EQ(list.AddPath(Path("sub/list.m3u")), 3);  // the list naming itself adds nothing more
    EXPECT_EQ(list.Entry(0).path, Path("sub/x.mp3"));
    // "..\y.mp2" is taken from the list's own folder, sub, and the step up is resolved, so no
    // "sub/.." remains in the stored path.
    EXPECT_EQ(list.Entry(1).path, Path("y.mp2"));
    EXPECT_EQ(list.Entry(2).path, Path("sub/x.mp3"));
}

TEST_F(PlaylistFilesTest, Id3v1TagsAreCutAt29BytesOnACharacter) {
    std::string title = "Song";
    title += std::string(26, ' ');  // blanks to the field's end
    std::string korean = "AB";
    // 2 + 14 x 2 = 30 bytes. A plain cut at 29 would keep "AB", 13 characters and half of the
    // last, so 28 bytes are expected.
    for (int i = 0; i < 14; ++i) korean += "\xB0\xA1";  // 30 bytes: byte 29 is inside the last "가"
    struct Case {
        const char* name;
        std::string bytes;
        std::string title, artist;
        int track;
    } cases[] = {
        {"blank padded", SongBytes(5) + fixtures::Id3v1(title, "Lee", "x", 0, 7, 1), "Song", "Lee", 7},
        {"29 bytes at most, whole characters", SongBytes(5) + fixtures::Id3v1(korean, std::string(30, 'b'), "x", 5, 200, 1),
         korean.substr(0, 28), std::string(29, 'b'), int8_t(200)},
        {"no tag", SongBytes(5), "", "", -1},
        {"shorter than a tag", "TAG", "", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::writeFile(dir / "t.mp3", c.bytes);
        list.ClearPlaylist();
        ASSERT_EQ(list.AddPath(Path("t.mp3")), 1);
        EXPECT_EQ(list.Entry(0).title, c.title);
        EXPECT_EQ(list.Entry(0).artist, c.artist);
        // The track byte is read as signed, so 200 becomes -56; -1 is the value of a song without
        // a tag.
        EXPECT_EQ(list.Entry(0).track, c.track);
    }
}

TEST_F(PlaylistFilesTest, FoldersAreScannedOnceEachInNameOrder) {
    fs::create_directories(dir / "music" / "b-inner");
    testkit::writeFile(dir / "music" / "z.mp3", SongBytes(5));
    testkit::writeFile(dir / "music" / "A.MP3", SongBytes(5));
    testkit::writeFile(dir / "music" / "notes.txt", "x");
    testkit::writeFile(dir / "music" / "b-inner" / "c.mp2", SongBytes(5));
    // A scan that did not remember the folders it had entered would go round this link again and
    // again.
    fs::create_directory_symlink(dir / "music", dir / "music" / "b-inner" / "loop");  // back up the tree
    fs::create_directory_symlink(dir / "music" / "b-inner", dir / "music" / "again");
    ASSERT_EQ(list.AddPath(Path("music")), 3);
    // A folder's songs stand where its name sorts, so c.mp2 comes between A.MP3 and z.mp3. It can
    // be reached through "again" and "b-inner" but joins once.
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.MP3", "c.mp2", "z.mp3"}));
}

TEST_F(PlaylistFilesTest, TheListHolds8192EntriesAndRefusesTheNext) {
    // Nothing is created under these paths: with false as its second argument, AddFile takes a
    // song without finding it on the disk.
    for (int i = 0; i < kMaxEntries; ++i) ASSERT_EQ(list.AddFile("/m/" + std::to_string(i) + ".mp3", false), 1);
    EXPECT_EQ(list.AddFile("/m/over.mp3", false), 0);
    EXPECT_EQ(list.Count(), kMaxEntries);
    // Lists and folders stop when full.
    testkit::writeFile(dir / "more.pla", "ADD /m/x.mp3\nSELECTED\nTITLE x\n");
    // The refused ADD must take its SELECTED and TITLE with it; otherwise they would land on the
    // last entry of the full list.
    EXPECT_EQ(list.AddPath(Path("more.pla")), 0);
    EXPECT_FALSE(list.Entry(kMaxEntries - 1).selected);
    EXPECT_STREQ(list.Entry(kMaxEntries - 1).title, "");
    Song("d.mp3");
    EXPECT_EQ(list.AddPath(dir.path().string()), 0);
    EXPECT_EQ(list.Count(), kMaxEntries);
    // Nor does a path that does not fit its field join.
    list.ClearPlaylist();
    // 256 bytes are refused and 255 accepted, as a 256-byte field with its NUL allows.
    EXPECT_EQ(list.AddFile("/" + std::string(255, 'p'), false), 0);
    EXPECT_EQ(list.AddFile("/" + std::string(254, 'p'), false), 1);
}

// Opening a pipe for reading normally blocks until a writer comes, and none comes here, so a
// careless open would hang this test rather than fail it.
TEST_F(PlaylistFilesTest, SpecialFilesAreNeverWaitedOn) {
    ASSERT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.pla").c_str(), 0600), 0);
    EXPECT_EQ(list.AddPath(Path("pipe.mp3")), 1);  // a song path joins; its tag is none
    EXPECT_EQ(list.Entry(0).track, -1);
    EXPECT_EQ(list.AddPath(Path("pipe.pla")), 0);
}

}  // namespace
}  // namespace tn::lumeo::testing
