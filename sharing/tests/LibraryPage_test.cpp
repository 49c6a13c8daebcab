// The library page's engine side: column texts, rename names and formats, file renames that never
// replace, the rows' records, the update's folder list and folder tree, and the legacy file.

#include "sharing/LibraryPage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "shell/AnsiText.h"
#include "sharing/LibraryFile.h"
#include "sharing/UpdateLibrary.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

namespace tn::sharing {
namespace {

namespace fs = std::filesystem;
using testkit::readFile;
using testkit::TempDir;
using testkit::writeFile;

// The cases on both sides of 1,000 and 1,000,000 check where a comma is added.
TEST(LibraryPageTexts, SizesAreGroupedByThousands) {
    const struct {
        long long n;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1,000"},     {1234, "1,234"},
                 {999999, "999,999"}, {1000000, "1,000,000"}, {2147483647, "2,147,483,647"}};
    for (const auto& c : cases) EXPECT_EQ(GroupThousands(c.n), c.text) << c.n;

    CMP3Data r;
    r.SetFolder("/srv/songs/");
    r.SetFileName("a.mp3");
    r.SetFileSize(3840128);
    r.SetTrack(7);
    // A bitrate of -1 is shown as "VBR", and a length of 241 seconds as 04:01, since 241 is 4 * 60
    // + 1.
    r.SetBitrate(-1);
    r.SetLength(241);
    // The texts stand in column order; the empty ones belong to fields that were not set. The loop
    // below runs to kLibColumnCount and indexes this array, so a new column needs its text here
    // too.
    const char* expected[] = {"a.mp3", "", "", "", "7", "3,840,128", "VBR", "04:01", "/srv/songs/"};
    for (int c = 0; c < kLibColumnCount; ++c) EXPECT_EQ(LibraryCellText(r, c), expected[c]) << c;
}

// A row is shown when both filters pass. The path is "*" or a prefix of the record's folder, and
// the search term has to begin at a word start, ignoring case and the blanks in the name:
// "LOVEYOU" finds "I Love You.mp3", while "ove" does not.
TEST(LibraryPageTexts, TheFiltersTakeAFolderPrefixAndOneSearchTerm) {
    CMP3Data r;
    r.SetFolder("/srv/songs/Pop/");
    r.SetFileName("I Love You.mp3");
    const struct {
        const char* path;
        const char* search;
        bool shown;
    } cases[] = {
        {"*", "", true},
        {"", "", false},  // no folder selected
        {"/srv/songs/", "", true},
        {"/srv/songs/Pop/", "love", true},
        {"/srv/songs/pop/", "", false},  // case counts
        {"/srv/other/", "", false},
        {"*", "ove", false},  // not at a word start
        {"*", "LOVEYOU", true},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryRowPasses(r, c.path, c.search), c.shown) << c.path << " " << c.search;
    EXPECT_EQ(TrimBlanks("  love \t"), "love");
}

TEST(LibraryRename, NamesComeFromTheFormatInOnePass) {
    // The fields are, in order, what replaces 제목, 가수, 앨범 and 트랙 in a format. The empty third field
    // makes a format that asks for 앨범 give no name, and a track of one digit gets a leading zero,
    // so "7" becomes "07" and "12" stays.
    const RenameFields ab{"B", "A", "", "7"};
    const struct {
        std::string format;
        RenameFields fields;
        std::optional<std::string> name;
    } cases[] = {
        {Ansi("가수 - 제목"), ab, "A - B.mp3"},
        {Ansi("[가수] 앨범 (트랙) - 제목"), {"B", "A", "C", "7"}, "[A] C (07) - B.mp3"},
        {Ansi("[가수] 앨범 (트랙) - 제목"), {"B", "A", "C", "12"}, "[A] C (12) - B.mp3"},
        {Ansi("[가수] 앨범 - 제목"), ab, std::nullopt},  // no album: the file keeps its name
        {Ansi("가수 - 제목"), {"B", "", "", ""}, std::nullopt},
        {Ansi("제목 - 가수"), {Ansi("가수왕"), "X", "", ""}, Ansi("가수왕 - X.mp3")},  // never searched twice
        {Ansi("제목 제목"), ab, Ansi("B 제목.mp3")},  // only the first of a word
        {Ansi("제목"), {"a/b?c:", "", "", ""}, "abc.mp3"},
        {Ansi("트랙"), {"", "", "", ""}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RenamedFileName(c.format, c.fields), c.name) << c.format;
    // A word is found only at a character: the bytes of "제목" inside two other characters are not it.
    const std::string inside = "\xB0\xC1\xA6\xB8\xF1\xA1";
    // Read in pairs the bytes are B0 C1, A6 B8 and F1 A1, while 제목 is C1 A6 B8 F1, which starts
    // one byte in. The assertion makes sure the text is valid CP949, so that the next check is
    // about character borders and not about broken input.
    ASSERT_TRUE(platform::cp949ToUtf8(inside));
    // A format in which no word is found is no failure here: it comes back unchanged with .mp3
    // added.
    EXPECT_EQ(RenamedFileName(inside, ab), inside + ".mp3");
}

TEST(LibraryRename, FormatsNeedATagWordAndNoForbiddenCharacter) {
    EXPECT_EQ(CheckRenameFormat(Ansi("[가수] 앨범")), RenameFormatProblem::Ok);
    EXPECT_EQ(CheckRenameFormat(Ansi("트랙")), RenameFormatProblem::NoTagWord);
    EXPECT_EQ(CheckRenameFormat(""), RenameFormatProblem::NoTagWord);
    // Each character follows a valid tag word, so it is the one reason left for a refusal.
    for (const char* c : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"})
        EXPECT_EQ(CheckRenameFormat(Ansi("제목") + c), RenameFormatProblem::ForbiddenCharacter) << c;
}

TEST(LibraryRename, AFileIsNeverRenamedOverAnother) {
    TempDir dir("rename");
    const std::string folder = dir.path().string() + "/";
    writeFile(dir / "a.mp3", "first");
    writeFile(dir / "b.mp3", "second");
    const RenameResult taken = RenameLibraryFile(folder, "a.mp3", "b.mp3");
    EXPECT_FALSE(taken);
    EXPECT_EQ(taken.error, EEXIST);
    EXPECT_EQ(readFile(dir / "a.mp3"), "first");
    EXPECT_EQ(readFile(dir / "b.mp3"), "second");
    // Source and target are the same file here, which is success and not EEXIST.
    EXPECT_TRUE(RenameLibraryFile(folder, "a.mp3", "a.mp3"));

    const struct {
        std::string to;
        int error;
    } refused[] = {{"", EINVAL}, {".", EINVAL}, {"..", EINVAL}, {"x/y.mp3", EINVAL},
                   {std::string(256 - folder.size(), 'n'), ENAMETOOLONG}};
    // Names that are empty, mean a folder or contain a slash give EINVAL. The last one has 256 -
    // folder.size() bytes, so folder and name together make 256, which is too long: the limit is
    // on the whole path, not on the name.
    for (const auto& r : refused) EXPECT_EQ(RenameLibraryFile(folder, "a.mp3", r.to).error, r.error) << r.to;
    EXPECT_EQ(readFile(dir / "a.mp3"), "first");

    const std::string korean = Ansi("노래.mp3");
    ASSERT_TRUE(RenameLibraryFile(folder, "a.mp3", korean));
    // The name was passed in the library's 8-bit text, but on disk it is UTF-8, so this literal
    // finds it.
    EXPECT_EQ(readFile(dir / "노래.mp3"), "first");
    EXPECT_EQ(RenameErrorText(EEXIST), Ansi("같은 이름의 파일이 이미 있습니다."));
}

TEST(LibraryRows, RowsFollowTheirRecordsAndKeepWhatATagEditWrote) {
    CMP3Database library;
    auto add = [&](const std::string& name) {
        auto r = std::make_unique<CMP3Data>();
        r->SetFolder("/m/");
        r->SetFileName(name);
        r->SetFileSize(1500);
        CMP3Data* raw = r.get();
        library.Add(std::move(r));
        return raw;
    };
    CMP3Data* a = add("a.mp3");
    CMP3Data* b = add("b.mp3");
    LibraryRows rows(library);
    rows.Sync();
    rows.Add(10, a);
    rows.Add(11, b);
    rows.Acknowledge();
    EXPECT_EQ(rows.Text(10, kLibFileSize), "1,500");
    // A written text replaces what that one cell would show, here "1,500" from a size of 1500. The
    // other cells go on reading the record.
    rows.SetText(10, kLibFileSize, "1500");
    EXPECT_EQ(rows.Text(10, kLibFileSize), "1500");
    EXPECT_EQ(rows.Text(10, kLibFileName), "a.mp3");

    // Another page removes b's record without telling: its row no longer reads it.
    library.Remove(b);
    EXPECT_EQ(rows.Record(11), nullptr);
    EXPECT_EQ(rows.Text(11, kLibFileName), "");
    // An orphaned row is handed out once; the second call finds the list empty.
    EXPECT_EQ(rows.TakeOrphans(), std::vector<LibraryRows::RowId>{11});
    EXPECT_TRUE(rows.TakeOrphans().empty());
    EXPECT_EQ(rows.Record(10), a);
    rows.Remove(11);
    rows.Remove(10);
    EXPECT_EQ(rows.Count(), 0u);
    rows.Add(20, a);  // ids of a new fill start anywhere above
    EXPECT_EQ(rows.Record(20), a);
}

TEST(LibraryUpdateFolders, FortySharedFoldersKeepTheDownloadAndCacheFolders) {
    std::vector<std::string> shared;
    for (int i = 0; i < 40; ++i) shared.push_back("/srv/music/folder" + std::to_string(i) + "/");
    const std::string text = LibraryFolderText(shared, "/home/u/Music/", "/home/u/Music/Tavenora/Cache/");
    CMP3Database db;
    ASSERT_TRUE(db.SetFolders(text));
    // 40 shared folders and two more would make 42 lines, but the list ends up with 32. The shared
    // ones give way: folder0 to folder29 fill places 0 to 29, then come the download and cache
    // folders at 30 and 31.
    ASSERT_EQ(db.GetFolders().size(), 32u);
    EXPECT_EQ(db.GetFolders()[29], "/srv/music/folder29/");
    EXPECT_EQ(db.GetFolders()[30], "/home/u/Music/");
    EXPECT_EQ(db.GetFolders()[31], "/home/u/Music/Tavenora/Cache/");

    // Long lines: the byte limit leaves out folders before the count does.
    const std::vector<std::string> longOnes(20, "/" + std::string(250, 'x') + "/");
    // Each line is 252 characters plus CR LF, 254 bytes, so 20 of them make 5,080. With 22 folders
    // the count limit of 32 is not reached, which leaves the byte limit to do the cutting.
    const std::string bounded = LibraryFolderText(longOnes, "/d/", "/c/");
    EXPECT_LE(bounded.size(), CMP3Database::kMaxFolderText);
    ASSERT_TRUE(db.SetFolders(bounded));
    EXPECT_EQ(db.GetFolders().back(), "/c/");
    // Backslashes become slashes, and each line, the last one too, ends in CR LF.
    EXPECT_EQ(LibraryFolderText({"C:\\Music\\"}, "/d/", "/c/"), "C:/Music/\r\n/d/\r\n/c/\r\n");
}

TEST(LibraryUpdateFolders, TheTreeListsSubfoldersOnceAndCutsOneTrailingSlash) {
    TempDir dir("tree");
    const fs::path songs = dir / "songs";
    fs::create_directories(songs / "Pop" / "80s");
    fs::create_directories(songs / "Rock");
    fs::create_directories(songs / "노래");
    writeFile(songs / "file.mp3", "x");
    fs::create_directory_symlink(songs, songs / "Pop" / "loop");  // leads back: listed once
    fs::create_directory_symlink(dir.path(), songs / "outside");  // leads out of the shared folder
    // The path is given with a trailing slash here and without one in the stopped call further
    // down. The root's text has none.
    const std::vector<FolderNode> tree = ListFolderTree({songs.string() + "/"});
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].text, songs.string());
    std::vector<std::string> names;
    for (const auto& child : tree[0].children) names.push_back(child.text);
    EXPECT_EQ(names, (std::vector<std::string>{"Pop", "Rock", Ansi("노래")}));
    ASSERT_EQ(tree[0].children[0].children.size(), 1u);  // "80s"; the loop is not followed again
    EXPECT_EQ(tree[0].children[0].children[0].text, "80s");

    // Stopped at once: the shared folders stay, their subfolders are not listed.
    const auto stopped = ListFolderTree({songs.string()}, [] { return true; });
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].children.empty());
}

TEST(LibraryUpdateFolders, TheLegacyFileIsReadAndDeletedOnlyOnceSaved) {
    TempDir dir("legacy");
    const std::string music = dir.path().string() + "/music/";
    fs::create_directories(music);
    // 417 is the frame size of the default header: 144 * 128000 / 44100 = 417.9, cut to a whole
    // number. The last argument seeds the filling.
    writeFile(music + "old.mp3", fixtures::Frames(fixtures::Header{}, 417, 40000, 3));
    CMP3Database old;
    auto record = std::make_unique<CMP3Data>();
    ASSERT_TRUE(record->LoadFromFile(music, "old.mp3", true));
    old.Add(std::move(record));
    const std::string legacy = dir.path().string() + "/mylib.data";
    const std::string path = dir.path().string() + "/MusicLibrary.tndb";
    ASSERT_TRUE(old.Save(legacy));

    // The library file's place is taken by a folder: nothing is saved, the legacy file stays.
    fs::create_directory(path);
    CMP3Database db;
    int reported = 0;
    db.SetNotify([&](CMP3Data*) { ++reported; });
    RebuildOptions options;
    options.legacyPath = legacy;
    LibraryUpdate u = RebuildLibrary(db, music + "\r\n", path, options);
    EXPECT_TRUE(u.fromLegacy);
    EXPECT_FALSE(u.saved);
    EXPECT_TRUE(fs::exists(legacy));
    EXPECT_EQ(reported, 0);  // its record was current: nothing read again

    fs::remove(path);
    // The same call now succeeds. There is still no library file, so the record comes from the
    // legacy file again, and that file goes away after the save.
    u = RebuildLibrary(db, music + "\r\n", path, options);
    EXPECT_TRUE(u.fromLegacy && u.saved);
    EXPECT_FALSE(fs::exists(legacy));
    // A second database loads the file, so the checks see what reached the disk and not what db
    // holds in memory.
    CMP3Database saved;
    ASSERT_TRUE(saved.Load(path));
    ASSERT_EQ(saved.GetCount(), 1);
    EXPECT_STREQ(saved.GetRecord(0)->GetFileName(), "old.mp3");

    // Asked to stop before the scan: loaded and pruned, nothing scanned, still saved.
    writeFile(music + "new.mp3", fixtures::Frames(fixtures::Header{}, 417, 40000, 4));
    options.stopRequested = [] { return true; };
    u = RebuildLibrary(db, music + "\r\n", path, options);
    // The library file exists by now and the legacy file is gone, though the options still name
    // it.
    EXPECT_FALSE(u.fromLegacy);
    EXPECT_TRUE(u.saved);
    EXPECT_EQ(db.GetCount(), 1);
}

}  // namespace
}  // namespace tn::sharing
