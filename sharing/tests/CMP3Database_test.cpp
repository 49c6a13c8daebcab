/*
 * Exercises CMP3Database as a table of records, as a text file and as the result of a folder scan.
 * The first tests pin the file format and how it is saved and loaded; the next ones cover removal,
 * lookups and the path index, which is checked against a plain walk over the table. The Scan
 * fixture then builds a small folder tree of generated songs and watches what a scan adds,
 * refreshes or leaves out. The last tests run RebuildLibrary, which loads the library, brings it
 * in line with a folder list and saves it, and they check that the user's file is not lost on the
 * way.
 */
#include "sharing/CMP3Database.h"

#include "platform/Text.h"
#include "sharing/LibraryFile.h"
#include "sharing/tests/Mp3Fixtures.h"
#include "tools/testkit/TestKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>

using tn::testkit::readFile;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

// Builds a record from text alone; no file has to exist, so such songs suit the tests of the table
// and its file. The caller owns the record until it is moved into Add.
std::unique_ptr<CMP3Data> Song(const std::string& folder, const std::string& name, const std::string& id = "") {
    auto r = std::make_unique<CMP3Data>();
    r->SetFolder(folder);
    r->SetFileName(name);
    r->SetFileID(id);
    return r;
}

// Lists the names in table order, which the callers compare directly. Removing a record can change
// that order, so some tests sort first.
std::vector<std::string> Names(const CMP3Database& db) {
    std::vector<std::string> out;
    for (int i = 0; i < db.GetCount(); ++i) out.emplace_back(db.GetRecord(i)->GetFileName());
    return out;
}

// One complete record as it stands in the file. It serves both as the expected output of a save
// and as input to a load, so the order of the keys and the final line end matter. The sizes agree
// with each other: 3839862 bytes of audio after an offset of 266 make the 3840128 of the file.
const char* const kRecordText =
    "[MP3]\n"
    "FI=0123456789abcdef0123456789abcdef\n"
    "FT=2007/05/14-13:05:09\n"
    "FP=C:/Music/Pop/\n"
    "FN=Song.mp3\n"
    "TI=Title\n"
    "AR=Artist\n"
    "AL=Album\n"
    "TR=7\n"
    "GE=255\n"
    "BR=-1\n"
    "LE=241\n"
    "FS=3840128\n"
    "DS=3839862\n"
    "DO=266\n";

}  // namespace

TEST(LibraryFile, WritesRecordsByteExact) {
    CMP3Database db;
    auto a = Song("C:\\Music\\Pop\\", "Song.mp3", "0123456789abcdef0123456789abcdef");
    a->SetFileTime("2007/05/14-13:05:09");
    a->SetTitle("Title");
    a->SetArtist("Artist");
    a->SetAlbum("Album");
    a->SetTrack(7);
    a->SetGenre(255);
    a->SetBitrate(-1);
    a->SetLength(241);
    a->SetFileSize(3840128);
    a->SetAudioSize(3839862);
    a->SetAudioOffset(266);
    ASSERT_TRUE(db.Add(std::move(a)));
    // This record leaves most fields unset to show that no line is ever left out. A track of 0 and
    // an unset genre are written as empty values, while the bitrate, the length and the sizes are
    // written as 0.
    auto b = Song("/m/", "b.mp3");
    b->SetTrack(0);
    b->SetTitle("two\r\nlines");  // an ID3v1 text may hold line ends; they must not split the record
    ASSERT_TRUE(db.Add(std::move(b)));

    // CR and LF each turn into one blank, which is why "two" and "lines" stand two blanks apart.
    const std::string expected = std::string(kRecordText) +
                                 "[MP3]\nFI=\nFT=\nFP=/m/\nFN=b.mp3\nTI=two  lines\nAR=\nAL=\nTR=\nGE=\n"
                                 "BR=0\nLE=0\nFS=0\nDS=0\nDO=0\n";
    EXPECT_EQ(db.ToText(), expected);

    TempDir dir("lib");
    const std::string path = (dir / "MusicLibrary.tndb").string();
    ASSERT_TRUE(db.Save(path));
    EXPECT_EQ(readFile(path), expected);
    // Saving again replaces the file whole and leaves no temporary file behind.
    db.RemoveAt(1);
    ASSERT_TRUE(db.Save(path));
    EXPECT_EQ(readFile(path), kRecordText);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // An empty table is saved as a file of 0 bytes and replaces the record that was there. Save
    // does not create missing folders, so the path below fails.
    CMP3Database empty;
    ASSERT_TRUE(empty.Save(path));
    EXPECT_EQ(readFile(path), "");
    EXPECT_FALSE(empty.Save((dir / "no/such/folder/lib.tndb").string()));
}

TEST(LibraryFile, ReadsRecordsAndTheirEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> names;
    };
    const std::string rec = kRecordText;
    // A record begins at a line that is exactly "[MP3]"; with CR LF ends the CR belongs to the
    // line, so no record begins at all. A refused name or folder discards everything up to the
    // next "[MP3]": the "FN=a.mp3" after "readme.txt" does not revive its record. A record with no
    // name line at all is kept, with an empty name.
    const Case cases[] = {
        {"one record", rec, {"Song.mp3"}},
        {"CR LF line ends", "[MP3]\r\nFP=/m/\r\nFN=a.mp3\r\n", {}},
        {"lines before the first record", "FN=x.mp3\nTI=t\n" + rec, {"Song.mp3"}},
        {"a name that is not MP3 drops its record",
         "[MP3]\nFP=/m/\nFN=readme.txt\nTI=gone\nFN=a.mp3\n" + rec, {"Song.mp3"}},
        {"a folder over 255 bytes drops its record", "[MP3]\nFP=/" + std::string(255, 'f') + "\nFN=a.mp3\n" + rec,
         {"Song.mp3"}},
        {"missing folder and name", "[MP3]\nTI=t\n", {""}},
        {"text after the last LF", rec + "[MP3]", {"Song.mp3"}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMP3Database db;
        db.Parse(c.text);
        EXPECT_EQ(Names(db), c.names);
    }

    CMP3Database db;
    db.Parse(rec);
    const CMP3Data* r = db.GetRecord(0);
    EXPECT_STREQ(r->GetFolder(), "C:/Music/Pop/");
    EXPECT_STREQ(r->GetTrackText(), "7");
    EXPECT_EQ(r->GetBitrate(), -1);
    EXPECT_STREQ(r->GetBitrateText(), "VBR");
    EXPECT_STREQ(r->GetLengthText(), "04:01");
    EXPECT_EQ(r->GetAudioOffset(), 266);

    // Value rules: empty values are skipped, the third character is not examined, later keys win,
    // numbers read like atoi, a final line without LF is not read, long lines are harmless.
    db.Parse("[MP3]\nFN=a.mp3\nTR=\nFI~0123\nTI=one\nTI=two\nLE=  +61xyz\nGE=-1\nFS=99999999999\nAR=" +
             std::string(100000, 'a') + "\nXX=1\nti=lower\nDO=5");
    // Parse replaces the table instead of adding to it, so the record read before is gone and r
    // has to be fetched again.
    ASSERT_EQ(db.GetCount(), 1);
    r = db.GetRecord(0);
    EXPECT_EQ(r->GetTrack(), -1);
    EXPECT_STREQ(r->GetFileID(), "0123");
    EXPECT_STREQ(r->GetTitle(), "two");
    // Leading blanks and a plus sign are accepted and reading stops at the first letter, so "
    // +61xyz" gives 61.
    EXPECT_EQ(r->GetLengthSeconds(), 61);
    EXPECT_STREQ(r->GetGenreText(), "-1");
    // 99999999999 is beyond an int32_t and is held at the largest value instead of wrapping.
    EXPECT_EQ(r->GetFileSize(), 2147483647);
    // The artist of 100000 bytes is refused whole, and the lines after it are still read as lines
    // of their own.
    EXPECT_STREQ(r->GetArtist(), "");
    EXPECT_EQ(r->GetAudioOffset(), 0);
}

TEST(LibraryFile, StopsAtTheTableLimit) {
    std::string text;
    // The loop runs to kMaxRecords inclusive and so writes one record too many. The last one kept
    // is "65535.mp3", and "65536.mp3" is dropped without harm to the rest.
    for (int i = 0; i <= CMP3Database::kMaxRecords; ++i) text += "[MP3]\nFN=" + std::to_string(i) + ".mp3\n";
    CMP3Database db;
    db.Parse(text);
    ASSERT_EQ(db.GetCount(), CMP3Database::kMaxRecords);
    EXPECT_STREQ(db.GetRecord(CMP3Database::kMaxRecords - 1)->GetFileName(), "65535.mp3");
    EXPECT_FALSE(db.Add(std::make_unique<CMP3Data>()));
    EXPECT_FALSE(db.Add(nullptr));
}

TEST(LibraryFile, LoadCreatesAMissingFileAndRoundTrips) {
    TempDir dir("lib");
    const std::string path = (dir / "MusicLibrary.tndb").string();
    CMP3Database db;
    // The record added here shows that loading a missing file counts as loading an empty library:
    // the old contents go and the file is created.
    db.Add(Song("/old/", "x.mp3"));
    ASSERT_TRUE(db.Load(path));
    EXPECT_EQ(db.GetCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(path));

    std::string text = kRecordText;
    text += "[MP3]\nFI=ffffffffffffffffffffffffffffffff\nFP=" + tn::platform::utf8ToCp949("/음악/").value() +
            "\nFN=" + tn::platform::utf8ToCp949("노래.mp3").value() + "\nTR=0\nGE=-1\nBR=128\n";
    writeFile(path, text);
    ASSERT_TRUE(db.Load(path));
    ASSERT_EQ(db.GetCount(), 2);
    EXPECT_EQ(db.GetRecord(1)->GetTrack(), 0);
    const std::string saved = (dir / "again.tndb").string();
    ASSERT_TRUE(db.Save(saved));
    CMP3Database again;
    ASSERT_TRUE(again.Load(saved));
    EXPECT_EQ(again.ToText(), db.ToText());
    EXPECT_EQ(again.GetRecord(1)->GetTrack(), -1);  // a track of 0 is written as "TR=" and reads back as none

    // Load can fail without costing anything: the table is replaced only when the file could be
    // read or created.
    EXPECT_FALSE(db.Load((dir / "no/such/folder/lib.tndb").string()));
    EXPECT_EQ(db.GetCount(), 2);  // unchanged
}

// The file is replaced whole: a reader of the old file keeps reading all of it, no temporary
// file stays behind, and a file that cannot be written leaves nothing.
TEST(LibraryFile, SaveReplacesTheFileWhole) {
    TempDir dir("lib");
    const std::string path = (dir / "MusicLibrary.tndb").string();
    writeFile(path, kRecordText);
    // Opened before the save, so the descriptor stays with the old file even after its name leads
    // to the new one. Writing into the existing file instead would change what this reader sees.
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    CMP3Database db;
    db.Add(Song("/m/", "new.mp3"));
    ASSERT_TRUE(db.Save(path));
    std::string old(std::strlen(kRecordText), '\0');
    EXPECT_EQ(::pread(reader, old.data(), old.size(), 0), static_cast<ssize_t>(old.size()));
    ::close(reader);
    EXPECT_EQ(old, kRecordText);
    EXPECT_EQ(readFile(path), db.ToText());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    EXPECT_FALSE(db.Save((dir / "missing" / "lib.tndb").string()));
    // Opening a pipe for reading normally waits until someone writes to it, so a Load that did not
    // refuse it would hang this test.
    ASSERT_EQ(::mkfifo((dir / "pipe.tndb").c_str(), 0600), 0);
    EXPECT_FALSE(db.Load((dir / "pipe.tndb").string()));  // refused, not waited on
    EXPECT_EQ(db.GetCount(), 1);
}

// Removal fills the gap with the last record instead of moving all the later ones up: A B C D
// without A becomes D B C. Removing the last record just shortens the table. Indexes out of range,
// null and records that are not in the table are ignored, and an index held across a removal may
// afterwards mean another song.
TEST(Database, RemovalMovesTheLastRecordIntoTheHole) {
    CMP3Database db;
    for (const char* n : {"A.mp3", "B.mp3", "C.mp3", "D.mp3"}) db.Add(Song("/m/", n));
    db.RemoveAt(0);
    EXPECT_EQ(Names(db), (std::vector<std::string>{"D.mp3", "B.mp3", "C.mp3"}));
    db.RemoveAt(2);
    db.RemoveAt(7);
    db.RemoveAt(-1);
    EXPECT_EQ(Names(db), (std::vector<std::string>{"D.mp3", "B.mp3"}));
    CMP3Data stranger;
    db.Remove(&stranger);
    db.Remove(nullptr);
    db.Remove(db.GetRecord(0));
    EXPECT_EQ(Names(db), (std::vector<std::string>{"B.mp3"}));
    EXPECT_EQ(db.GetRecord(1), nullptr);
}

TEST(Database, Lookups) {
    CMP3Database db;
    db.Add(Song("C:/Music/", "Song.mp3", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"));
    db.Add(Song("C:/Music/", "song.mp3", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
    db.Add(Song("C:/Other/", "x.mp3"));
    // Neither record matches exactly, and both would match without regard to case, so the first in
    // the table is taken.
    EXPECT_EQ(db.FindByPath("c:\\music\\", "SONG.MP3"), db.GetRecord(0));
    EXPECT_EQ(db.FindByPath("C:\\Music\\", "song.mp3"), db.GetRecord(1));  // the exact match first
    // The folder must carry its closing slash, as it does in the record; the lookup does not add
    // one.
    EXPECT_EQ(db.FindByPath("C:/Music", "Song.mp3"), nullptr);
    EXPECT_EQ(db.FindByFileID("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), db.GetRecord(1));
    // Ids are compared byte for byte here, unlike the terms in braces given to CMP3Data::Matches,
    // which accept either case.
    EXPECT_EQ(db.FindByFileID("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"), nullptr);
    EXPECT_EQ(db.FindByFileID(""), db.GetRecord(2));

}

// FindByPath as the table itself answers it: the first exact match in table order, else the first
// that differs in the case of ASCII letters.
CMP3Data* LinearFind(const CMP3Database& db, std::string folder, std::string_view name) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    for (int i = 0; i < db.GetCount(); ++i)
        if (folder == db.GetRecord(i)->GetFolder() && name == db.GetRecord(i)->GetFileName()) return db.GetRecord(i);
    // A second pass of its own, so that an exact match late in the table still wins over an
    // earlier record that differs only in case.
    for (int i = 0; i < db.GetCount(); ++i)
        if (tn::platform::iequals(folder, db.GetRecord(i)->GetFolder()) &&
            tn::platform::iequals(name, db.GetRecord(i)->GetFileName()))
            return db.GetRecord(i);
    return nullptr;
}

// The path index kept with the records answers as the table does through every change.
TEST(Database, PathIndexFollowsEveryChange) {
    CMP3Database db;
    for (const char* name : {"a.mp3", "B.mp3", "b.mp3", "a.mp3", "c.mp3"}) db.Add(Song("/m/", name));
    db.Add(Song("/m/sub/", "a.mp3"));
    // Besides paths that match exactly or by case, the list splits "/m/sub/a.mp3" in the wrong
    // places, as "/m/" with "sub/a.mp3" and "/m/s" with "ub/a.mp3". An index that looked only at
    // the joined text would wrongly find a record for these.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/m/", "a.mp3"}, {"/M/", "A.MP3"}, {"/m/", "b.mp3"},      {"/m/", "B.MP3"},
        {"\\m\\", "c.mp3"}, {"/m/sub/", "a.mp3"}, {"/m/", "sub/a.mp3"}, {"/m/s", "ub/a.mp3"},
        {"/m/", "d.mp3"},   {"/n/", "d.mp3"},     {"/m/", ""},          {"", ""}};
    // Runs after every change and asks for each path twice, alone through FindByPath and in one
    // batch through FindByPaths. Both must name the same record as the linear walk, so a stale or
    // missing index entry shows at the step that caused it.
    auto agree = [&](const char* step) {
        std::vector<std::pair<std::string_view, std::string_view>> many;
        for (const auto& [folder, name] : paths) {
            EXPECT_EQ(db.FindByPath(folder, name), LinearFind(db, folder, name)) << step << ": " << folder << name;
            many.emplace_back(folder, name);
        }
        const std::vector<CMP3Data*> found = db.FindByPaths(many);
        ASSERT_EQ(found.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(found[i], LinearFind(db, paths[i].first, paths[i].second)) << step;
    };
    agree("added");
    db.RemoveAt(0);  // the last record moves into the hole: the other "a.mp3" is first now
    agree("removed");
    // Changed through the record and not through the database, so the setter itself has to bring
    // the index up to date. Otherwise the old name would still be found and the new one would not.
    db.GetRecord(1)->SetFileName("d.mp3");  // renamed in place, as a tag edit does
    agree("renamed");
    db.GetRecord(2)->SetFolder("/n/");
    agree("moved");
    // Copying must not copy the link to the table: renaming the copy below may neither add an
    // index entry nor disturb that of the original.
    CMP3Data copy = *db.GetRecord(3);
    EXPECT_EQ(db.FindByPath(copy.GetFolder(), copy.GetFileName()), db.GetRecord(3));  // a copy is not held
    copy.SetFileName("x.mp3");
    EXPECT_EQ(db.FindByPath("/m/", "x.mp3"), nullptr);
    *db.GetRecord(0) = copy;  // a held record takes another's values
    agree("assigned");
    EXPECT_EQ(db.FindByPath(copy.GetFolder(), "x.mp3"), db.GetRecord(0));
    db.GetRecord(4)->Clear();
    agree("cleared");
    // The earlier steps renamed one of the two records to "d.mp3" and moved the other to "/n/", so
    // this lookup gives null and Remove does nothing. Add then appends a new record, which the
    // index has to take up.
    db.Remove(db.FindByPath("/m/", "B.mp3"));
    db.Add(Song("/m/", "B.mp3"));
    agree("again");
    db.Parse(kRecordText);
    EXPECT_EQ(db.FindByPath("c:\\music\\pop\\", "SONG.MP3"), db.GetRecord(0));
    db.Clear();
    agree("emptied");

    // A table that grows past its first slots and loses most of its records again.
    for (int i = 0; i < 3000; ++i)
        db.Add(Song("/big/" + std::to_string(i % 7) + "/", "s" + std::to_string(i) + ".mp3"));
    // Starts at the last index and takes every second one, leaving 1500 of the 3000 records.
    // Nearly every removal also moves a record to another position, which the index must follow.
    for (int i = db.GetCount() - 1; i >= 0; i -= 2) db.RemoveAt(i);
    for (int i = 0; i < 3000; i += 97) {
        // The changed case forces the lookup past the exact match. The samples include removed
        // songs, for which both sides must answer null.
        const std::string folder = "/BIG/" + std::to_string(i % 7) + "/", name = "S" + std::to_string(i) + ".MP3";
        EXPECT_EQ(db.FindByPath(folder, name), LinearFind(db, folder, name)) << name;
    }
}

TEST(Database, Folders) {
    CMP3Database db;
    // The list has one folder per CR LF line. Empty lines are skipped and backslashes turned, but
    // a missing closing slash is not added.
    EXPECT_TRUE(db.SetFolders("C:\\Music\r\n\r\n/home/u/Songs/\r\n"));
    EXPECT_EQ(db.GetFolders(), (std::vector<std::string>{"C:/Music", "/home/u/Songs/"}));
    EXPECT_FALSE(db.SetFolders("\r\n"));
    EXPECT_FALSE(db.SetFolders(std::string(4097, 'a')));
    EXPECT_TRUE(db.GetFolders().empty());
    std::string many;
    // Of 40 folders the first 32 are kept, "/f0" to "/f31". SetFolders still returns true, so its
    // result does not tell that the rest were dropped.
    for (int i = 0; i < 40; ++i) many += "/f" + std::to_string(i) + "\r\n";
    EXPECT_TRUE(db.SetFolders(many));
    EXPECT_EQ(db.GetFolders().size(), 32u);
    EXPECT_EQ(db.GetFolders().back(), "/f31");
}

TEST(Database, PruneOutsideFoldersComparesWholeFolders) {
    CMP3Database db;
    for (const char* folder : {"C:/Music/", "C:/Music/Sub/", "C:/Music2/", "D:/Music/", "C:/Musi/", "/x/"})
        db.Add(Song(folder, "a.mp3"));
    // "C:/Music" is listed without a slash and must still cover "C:/Music/" and "C:/Music/Sub/".
    // Comparing only the leading characters would wrongly keep "C:/Music2/" as well.
    db.SetFolders("C:/Music\r\n/x/");
    db.PruneOutsideFolders();
    std::vector<std::string> kept;
    for (int i = 0; i < db.GetCount(); ++i) kept.emplace_back(db.GetRecord(i)->GetFolder());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"/x/", "C:/Music/", "C:/Music/Sub/"}));

    // With no folders listed every record lies outside, so the prune empties the table.
    db.SetFolders("");
    db.PruneOutsideFolders();
    EXPECT_EQ(db.GetCount(), 0);
}

TEST(Database, PruneMissingFiles) {
    TempDir dir("lib");
    const std::string folder = dir.path().string() + "/";
    // One letter is enough: the prune asks whether the file exists and does not read it as audio.
    writeFile(dir / "here.mp3", "x");
    CMP3Database db;
    db.Add(Song(folder, "gone.mp3"));
    db.Add(Song(folder, "here.mp3"));
    db.Add(Song(folder + "a//", "here.mp3"));  // an invalid folder names no file
    db.PruneMissingFiles();
    EXPECT_EQ(Names(db), (std::vector<std::string>{"here.mp3"}));
}

// Gives each test a tree of three songs at three depths and a text file, with the root set as the
// only folder of the database. Nothing is scanned during setup, so a test can still change the
// tree or the callback first. The notified map counts the callbacks per full path, which shows
// which files a scan added or refreshed and whether it reported one twice.
class Scan : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path().string() + "/";
        std::filesystem::create_directories(dir / "sub" / "deeper");
        Put("a.mp3", 1);
        Put("sub/B.MP3", 2);
        Put("sub/deeper/c.mp3", 3);
        writeFile(dir / "notes.txt", "not audio");
        db.SetFolders(dir.path().string());
        db.SetNotify([this](CMP3Data* r) { ++notified[std::string(r->GetFolder()) + r->GetFileName()]; });
    }

    // The seed sets the audio bytes and with them the digest, so files with different seeds get
    // different ids. The write time is fixed by default: writing a file again through Put changes
    // its contents but not its time, which the test of unchanged files relies on.
    void Put(const std::string& rel, uint32_t seed, time_t mtime = 1179147909) {
        writeFile(dir / rel, fixtures::Frames(fixtures::Header{}, 417, 40000, seed));
        SetTime(rel, mtime);
    }
    void SetTime(const std::string& rel, time_t mtime) {
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / rel).c_str(), times, 0), 0);
    }
    // Returns "(none)" for a missing record, so that it cannot be confused with a record whose id
    // is empty.
    std::string IdOf(const std::string& folder, const std::string& name) {
        const CMP3Data* r = db.FindByPath(folder, name);
        return r ? r->GetFileID() : "(none)";
    }

    TempDir dir{"scan"};
    std::string root;
    CMP3Database db;
    std::map<std::string, int> notified;
};

TEST_F(Scan, FindsNewChangedAndRemovedFiles) {
    db.ScanFolders();
    EXPECT_EQ(Names(db), (std::vector<std::string>{"a.mp3", "B.MP3", "c.mp3"}));  // depth first, sorted
    EXPECT_EQ(notified.size(), 3u);
    const std::string idA = IdOf(root, "a.mp3");
    EXPECT_EQ(idA, fixtures::ExternalMd5(fixtures::Frames(fixtures::Header{}, 417, 40000, 1)));

    // Unchanged files (same last-write time) are neither re-read nor digested: new bytes behind
    // an old time keep the old id.
    notified.clear();
    // Seed 9 in place of 1 gives other audio of the same size under the same time, so only a scan
    // that read the file again could notice.
    Put("a.mp3", 9);
    db.ScanFolders();
    EXPECT_TRUE(notified.empty());
    EXPECT_EQ(IdOf(root, "a.mp3"), idA);

    // A new time refreshes the record; a new file is added; a removed one goes with the prune.
    SetTime("a.mp3", 1179147999);
    Put("sub/new.mp3", 4);
    std::filesystem::remove(dir / "sub/deeper/c.mp3");
    // Runs before the scan because only the prune takes out records of deleted files. The count of
    // 3 further down is then "a.mp3", "B.MP3" and "new.mp3".
    db.PruneMissingFiles();
    db.ScanFolders();
    // "sub/B.MP3" is absent here because its time did not change; the callback is for new and
    // refreshed records only.
    EXPECT_EQ(notified, (std::map<std::string, int>{{root + "a.mp3", 1}, {root + "sub/new.mp3", 1}}));
    EXPECT_EQ(IdOf(root, "a.mp3"), fixtures::ExternalMd5(fixtures::Frames(fixtures::Header{}, 417, 40000, 9)));
    EXPECT_EQ(db.GetCount(), 3);
    EXPECT_EQ(IdOf(root + "sub/deeper/", "c.mp3"), "(none)");
}

TEST_F(Scan, SkipsWhatTheLibraryCannotHold) {
    // A backslash cannot be kept in a name because the library turns it into a slash, and a line
    // feed in a folder would split the record in the file.
    Put("back\\slash.mp3", 5);
    Put("tab\tname.mp3", 6);
    std::filesystem::create_directories(dir / "line\nfolder");
    Put("line\nfolder/x.mp3", 7);
    Put("caf\xC3\xA9.mp3", 8);  // é has no CP949 form
    const std::string korean = "\xEB\x85\xB8\xEB\x9E\x98.mp3";  // 노래.mp3
    Put(korean, 9);
    writeFile(dir / "fake.mp3", std::string(40000, 'x'));  // named like a song, but no MPEG audio
    db.ScanFolders();
    EXPECT_EQ(Names(db), (std::vector<std::string>{"a.mp3", "B.MP3", "c.mp3", tn::platform::utf8ToCp949(korean).value()}));
    // Only the name without a CP949 form is counted and listed, by its full path in the file
    // system's own bytes. The other names and the file without audio are passed over without a
    // count.
    EXPECT_EQ(db.GetSkippedCount(), 1u);
    ASSERT_EQ(db.GetSkippedNames().size(), 1u);
    EXPECT_EQ(db.GetSkippedNames()[0], root + "caf\xC3\xA9.mp3");
}

TEST_F(Scan, SurvivesSymbolicLinkLoops) {
    // One link leads from "sub" back to the root and the other from "deeper" back to "sub". A walk
    // that did not notice folders it had already visited would list the same songs again under
    // ever longer paths.
    std::filesystem::create_directory_symlink(dir.path(), dir / "sub" / "loop");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "sub" / "deeper" / "up");
    db.ScanFolders();
    EXPECT_EQ(db.GetCount(), 3);
}

TEST_F(Scan, StopsWhenAsked) {
    // The stop is asked for from within the scan, at the first song reported. That song stays in
    // the table, so a stopped scan keeps what it has found so far.
    db.SetNotify([this](CMP3Data*) { db.RequestStop(); });
    db.ScanFolders();
    EXPECT_EQ(db.GetCount(), 1);
    db.SetNotify(nullptr);
    db.ScanFolders();  // the flag was cleared
    EXPECT_EQ(db.GetCount(), 3);
}

TEST_F(Scan, ScansOneFolder) {
    db.ScanFolder(root + "sub");  // no trailing slash: added
    EXPECT_EQ(Names(db), (std::vector<std::string>{"B.MP3", "c.mp3"}));
    // An empty folder and a missing one add nothing, and they do not remove what is already there.
    db.ScanFolder("");
    db.ScanFolder(root + "missing/");
    EXPECT_EQ(db.GetCount(), 2);
    Put("sub/later.mp3", 8);
    db.ScanFolder(root + "sub/");
    // The second scan finds the first two songs again without adding them twice; the new one goes
    // to the end of the table.
    EXPECT_EQ(Names(db), (std::vector<std::string>{"B.MP3", "c.mp3", "later.mp3"}));
}

TEST_F(Scan, LinksCountOnlyToWhatLiesInsideTheFolders) {
    namespace fs = std::filesystem;
    // A second temporary folder that is not in the database's list. The links to its two files and
    // its album must all be left out, although each target holds valid audio.
    TempDir far("far");
    writeFile(far / "outside.mp3", fixtures::Frames(fixtures::Header{}, 417, 40000, 20));
    writeFile(far / "notes.txt", fixtures::Frames(fixtures::Header{}, 417, 40000, 21));
    fs::create_directories(far / "album");
    writeFile(far / "album" / "deep.mp3", fixtures::Frames(fixtures::Header{}, 417, 40000, 22));
    fs::create_symlink(far / "outside.mp3", dir / "link.mp3");
    fs::create_symlink(far / "notes.txt", dir / "notes.mp3");
    fs::create_directory_symlink(far / "album", dir / "linked");
    fs::create_symlink(dir / "sub" / "B.MP3", dir / "alias.mp3");      // inside: listed under its own name
    fs::create_directory_symlink(dir / "sub" / "deeper", dir / "short");
    db.ScanFolders();
    std::vector<std::string> names = Names(db);
    // Sorted because "c.mp3" can be reached through both "short" and "sub/deeper", so its place in
    // the table is not what matters here. Capitals come first in byte order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"B.MP3", "a.mp3", "alias.mp3", "c.mp3"}));
    // sub/deeper, reached also through "short", is listed once.
    db.Clear();
    db.ScanFolder(root);  // one folder on its own follows the same rule
    EXPECT_EQ(db.GetCount(), 4);
}

// ---- the library file as an update keeps it -------------------------------------------------

namespace {

using tn::sharing::LibraryUpdate;
using tn::sharing::RebuildLibrary;
using LoadResult = CMP3Database::LoadResult;

TEST(LibraryUpdateFile, LoadTellsAnUnparsableFileFromAnEmptyOne) {
    TempDir dir("lib");
    const std::string path = (dir / "lib.tndb").string();
    // An absent optional means that no file is written, which differs from a file of 0 bytes: the
    // first is Created, the second Read. A file that has bytes but yields no record is Unparsable.
    // The 0x7F byte is a literal of its own because the E after it would otherwise be read as part
    // of the hex escape.
    const struct {
        const char* what;
        std::optional<std::string> bytes;
        LoadResult result;
        int count;
    } cases[] = {
        {"missing", std::nullopt, LoadResult::Created, 0},
        {"empty", "", LoadResult::Read, 0},
        {"records", kRecordText, LoadResult::Read, 1},
        {"garbage", "\x7f" "ELF\x02\x01\x01 not a library at all\n", LoadResult::Unparsable, 0},
        {"lines but no record", "FN=a.mp3\nTI=x\n", LoadResult::Unparsable, 0},
        {"CR LF line ends", "[MP3]\r\nFN=a.mp3\r\n", LoadResult::Unparsable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        if (c.bytes) writeFile(path, *c.bytes);
        CMP3Database db;
        EXPECT_EQ(db.LoadFile(path), c.result);
        EXPECT_EQ(db.GetCount(), c.count);
    }
    std::filesystem::remove(path);
    // A directory stands in the file's place, so there is something at the path that cannot be
    // read as a file. This must not be reported as Created or as empty, since a caller might then
    // save over it.
    std::filesystem::create_directory(path);
    CMP3Database db;
    EXPECT_EQ(db.LoadFile(path), LoadResult::Unreadable);
}

TEST(LibraryUpdateFile, TheUsersFileSurvivesAMissingFolderAndGarbageIsSetAside) {
    TempDir dir("lib");
    const std::string path = (dir / "MusicLibrary.tndb").string();
    const std::string shared = (dir / "unplugged").string() + "/";  // a disk that is not there
    const std::string present = (dir / "present").string() + "/";
    std::filesystem::create_directories(present);
    writeFile(present + "here.mp3", fixtures::Frames(fixtures::Header{}, 417, 40000, 5));
    CMP3Database user;
    user.Add(Song(shared, "one.mp3", std::string(32, 'a')));
    user.Add(Song(shared + "sub/", "two.mp3", std::string(32, 'b')));
    ASSERT_TRUE(user.Save(path));
    const std::string original = readFile(path);

    // The unplugged folder keeps its records; nothing new is found; the file stays as it was.
    CMP3Database db;
    // db starts empty, so the two records it ends with come from the file. They stay although
    // their songs cannot be found, because their folder is still listed and is missing as a whole;
    // treating that like deleted songs would empty the library whenever a disk is unplugged.
    LibraryUpdate u = RebuildLibrary(db, shared + "\r\n", path);
    EXPECT_EQ(u.loaded, LoadResult::Read);
    EXPECT_TRUE(u.saved);
    EXPECT_EQ(db.GetCount(), 2);
    EXPECT_TRUE(readFile(path) == original);
    // With a present folder beside it, the new song joins; removing the folder from the list
    // drops its records.
    u = RebuildLibrary(db, shared + "\r\n" + present + "\r\n", path);
    EXPECT_EQ(db.GetCount(), 3);
    // The missing folder is no longer listed, so its two records go now. What protects them is the
    // entry in the list and not the mere absence of the disk.
    u = RebuildLibrary(db, present + "\r\n", path);
    EXPECT_EQ(Names(db), std::vector<std::string>{"here.mp3"});

    // Garbage is kept byte for byte as NAME.bad (then NAME.bad.2), and a fresh library saved.
    const std::string garbage = "this is not a library\n\x01\x02";
    // The second round meets the ".bad" file left by the first and must choose the next free name
    // instead of replacing it. The song is found again by the scan, since nothing could be taken
    // from the garbage.
    for (const char* aside : {".bad", ".bad.2"}) {
        writeFile(path, garbage);
        u = RebuildLibrary(db, present + "\r\n", path);
        EXPECT_EQ(u.loaded, LoadResult::Unparsable);
        EXPECT_EQ(u.setAside, path + aside);
        EXPECT_TRUE(readFile(path + aside) == garbage);
        EXPECT_TRUE(u.saved);
        EXPECT_EQ(Names(db), std::vector<std::string>{"here.mp3"});
    }
    // A file that cannot be read is never written over.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    // With an unreadable library the update does not save, even though the scan folder is present;
    // the directory must still be there afterwards.
    u = RebuildLibrary(db, present + "\r\n", path);
    EXPECT_EQ(u.loaded, LoadResult::Unreadable);
    EXPECT_FALSE(u.saved);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
