/*
 * Checks the zip reader against archives that WriteZip makes in a temporary folder: opening,
 * walking the entries, extracting, reading from memory, making folder paths and converting DOS
 * times. The tests follow the order the reader works in, which is open, go to an entry, then query
 * or extract the current one. Several tests reuse one reader for successive archives, so they also
 * cover what a reopen or a failed open leaves behind. Archive files and outputs live in the
 * fixture's folder, and results are compared through the file system.
 */
#include "setup/CZipReader.h"
#include "setup/tests/SetupTestKit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tn::setup {
namespace {

namespace fs = std::filesystem;
using setuptest::FileBytes;
using setuptest::WriteZip;
using setuptest::ZipSpec;

// The test framework builds a new fixture for each test, so archives with the same name in
// different tests do not meet.
class ZipReaderTest : public ::testing::Test {
protected:
    testkit::TempDir dir{"zip"};

    // Joins with a backslash, the separator the reader's target paths use, while the checks on the
    // results go through native paths such as dir / "T".
    std::string ansi(const std::string& name) const { return dir.path().string() + "\\" + name; }
    std::vector<ZipEntryInfo> entries(CZipReader& zip)
    {
        std::vector<ZipEntryInfo> out;
        // GoToFirstFile restarts the walk, so this works wherever the reader stood before. A false
        // from either call ends the list, and an empty archive gives an empty list.
        for (bool more = zip.GoToFirstFile(); more; more = zip.GoToNextFile()) {
            ZipEntryInfo info;
            EXPECT_TRUE(zip.GetCurrentFileInfo(info));
            out.push_back(info);
        }
        return out;
    }
};

TEST_F(ZipReaderTest, EmptyAndMissingArchives)
{
    ASSERT_TRUE(WriteZip(dir / "empty.zip", {}));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(dir / "empty.zip"));
    EXPECT_FALSE(zip.GoToFirstFile());
    // Having no first entry is not damage: an archive without entries opens and reports neither an
    // entry nor an error.
    EXPECT_FALSE(zip.Damaged());
    EXPECT_FALSE(zip.Open(dir / "missing.zip"));
    // The reader held empty.zip until now. A failed open must not leave the earlier archive in
    // place.
    EXPECT_FALSE(zip.IsOpen());
    testkit::writeFile(dir / "page.zip", "<html>404 Not Found</html>");
    EXPECT_FALSE(zip.Open(dir / "page.zip"));
    EXPECT_FALSE(zip.GoToFirstFile());
}

TEST_F(ZipReaderTest, EntryInformation)
{
    ASSERT_TRUE(WriteZip(dir / "a.zip", {{"top.txt", "hello", 0640},
                                         {"dir/sub/x.bin", std::string(20000, 'x'), 0755},
                                         {"../up", "u"},
                                         {"/abs", "a"},
                                         {"link", "/etc/passwd", 0777, true},
                                         {"folder/", ""},
                                         {"한글.txt", "k", 0644, false, 0x58A68C21, true}}));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(dir / "a.zip"));
    const auto list = entries(zip);
    ASSERT_EQ(7u, list.size());
    EXPECT_EQ("top.txt", list[0].name);
    EXPECT_EQ(5u, list[0].uncompressedSize);
    EXPECT_EQ(0640u, list[0].unixMode);
    EXPECT_EQ(0x58A68C21u, list[0].dosDate);
    // Names come back with backslashes, though the archive stored this one with forward slashes.
    EXPECT_EQ("dir\\sub\\x.bin", list[1].name);
    EXPECT_LT(list[1].compressedSize, list[1].uncompressedSize);
    EXPECT_EQ(8u, list[1].compressionMethod);
    EXPECT_TRUE(list[4].symlink);
    EXPECT_TRUE(list[5].folder);
    EXPECT_EQ("folder\\", list[5].name);
    // The name was stored as UTF-8 and comes back in the ANSI code page, two bytes for each of the
    // two Korean letters.
    EXPECT_EQ(std::string("\xC7\xD1\xB1\xDB.txt"), list[6].name);  // CP949
    // In entry order: the name that climbs with "..", the absolute name and the link are refused,
    // while plain files, subfolders and the folder entry pass.
    const bool safe[] = {true, true, false, false, false, true, true};
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(safe[i], CZipReader::SafeEntry(list[i])) << list[i].name;
}

TEST_F(ZipReaderTest, ExtractsTheCurrentEntryWithItsTimeAndMode)
{
    const std::string big(100000, 'b');
    ASSERT_TRUE(WriteZip(dir / "a.zip", {{"Twin", "upper", 0755}, {"twin", "lower"}, {"big", big}}));
    CZipReader zip;
    ASSERT_TRUE(zip.Open(dir / "a.zip"));
    ASSERT_TRUE(zip.GoToFirstFile());
    // An empty progress callback is accepted. The targets "T" and "t" differ only in case, so the
    // test needs a file system that keeps them apart.
    ASSERT_TRUE(zip.ExtractCurrentTo({}, ansi("T")));
    ASSERT_TRUE(zip.GoToNextFile());
    ASSERT_TRUE(zip.ExtractCurrentTo({}, ansi("t")));
    ASSERT_TRUE(zip.GoToNextFile());
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    ASSERT_TRUE(zip.ExtractCurrentTo([&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); },
                                     ansi("big")));
    EXPECT_EQ("upper", FileBytes(dir / "T"));
    EXPECT_EQ("lower", FileBytes(dir / "t"));
    EXPECT_EQ(big, FileBytes(dir / "big"));
    ASSERT_FALSE(progress.empty());
    // The last report must carry the full size as both done and total, and the first at most one
    // block, so progress neither jumps straight to the end nor stops short of it.
    EXPECT_EQ(std::make_pair(uint64_t(100000), uint64_t(100000)), progress.back());
    EXPECT_LE(progress.front().first, CZipReader::kBlockSize);
    struct stat st {};
    ASSERT_EQ(0, ::stat((dir / "T").c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 0777);
    // The stored DOS time must become the file's modification time, not the time of extraction.
    EXPECT_EQ(DosTimeToUnix(0x58A68C21), st.st_mtime);
    // By name, letter case ignored: the first match.
    ASSERT_TRUE(zip.ExtractFile({}, "TWIN", ansi("byname")));
    EXPECT_EQ("upper", FileBytes(dir / "byname"));
    EXPECT_FALSE(zip.ExtractFile({}, "none", ansi("none")));
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST_F(ZipReaderTest, DamagedEntriesLeaveNoFile)
{
    ASSERT_TRUE(WriteZip(dir / "a.zip", {{"a", std::string(50000, 'a')}}));
    std::string bytes = FileBytes(dir / "a.zip");
    bytes[40] = char(bytes[40] ^ 0x5A);  // inside the compressed data
    testkit::writeFile(dir / "bad.zip", bytes);
    CZipReader zip;
    // Only entry data was changed and the directory at the archive's end is intact, so the open
    // still succeeds and the damage shows up during extraction.
    ASSERT_TRUE(zip.Open(dir / "bad.zip"));
    ASSERT_TRUE(zip.GoToFirstFile());
    EXPECT_FALSE(zip.ExtractCurrentTo({}, ansi("out")));
    EXPECT_FALSE(fs::exists(dir / "out"));
    ASSERT_TRUE(zip.Open(dir / "a.zip"));
    ASSERT_TRUE(zip.GoToFirstFile());
    // A target that cannot be made, and a folder entry.
    EXPECT_FALSE(zip.ExtractCurrentTo({}, ansi("missing\\dir\\out")));
    // A folder already standing at the target makes the extraction fail and must survive it.
    fs::create_directory(dir / "taken");
    EXPECT_FALSE(zip.ExtractCurrentTo({}, ansi("taken")));
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    // A link in the target's place is replaced, never followed.
    fs::create_symlink(dir / "victim", dir / "planted");
    EXPECT_FALSE(zip.ExtractCurrentTo({}, ansi("planted")));
    EXPECT_FALSE(fs::exists(dir / "victim"));
}

TEST_F(ZipReaderTest, ReadsArchivesInMemory)
{
    ASSERT_TRUE(WriteZip(dir / "m.zip", {{"one", "1"}, {"two/2", std::string(3000, '2')}}));
    const std::string bytes = FileBytes(dir / "m.zip");
    CZipReader zip;
    ASSERT_TRUE(zip.OpenMemory(bytes));
    std::string all;
    for (bool more = zip.GoToFirstFile(); more; more = zip.GoToNextFile())
        ASSERT_TRUE(zip.ReadCurrent([&](std::string_view block) {
            // A block may be only part of an entry, so blocks are appended. Returning true asks
            // for the next one.
            all += block;
            return true;
        }));
    EXPECT_EQ("1" + std::string(3000, '2'), all);
    // The record that closes a zip archive is at its very end, so losing even the last byte must
    // be noticed.
    for (size_t cut : {size_t(0), size_t(10), bytes.size() / 2, bytes.size() - 1})
        EXPECT_FALSE(zip.OpenMemory(std::string_view(bytes).substr(0, cut))) << cut;
}

TEST_F(ZipReaderTest, CreatesFolderPaths)
{
    const std::string base = dir.path().string();
    EXPECT_TRUE(CZipReader::CreatePath(base + "\\a\\b\\c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // A folder that already exists counts as success, but a file in its place, or in the middle of
    // the path, does not.
    EXPECT_TRUE(CZipReader::CreatePath(base + "\\a"));
    testkit::writeFile(dir / "file", "x");
    EXPECT_FALSE(CZipReader::CreatePath(base + "\\file"));
    EXPECT_FALSE(CZipReader::CreatePath(base + "\\file\\below"));
    EXPECT_FALSE(CZipReader::CreatePath(""));
    EXPECT_TRUE(CZipReader::CreateParentFolders(base + "\\p\\q\\file.txt"));
    EXPECT_TRUE(fs::is_directory(dir / "p/q"));
    // A bare file name has no parent part to create, and that is reported as failure.
    EXPECT_FALSE(CZipReader::CreateParentFolders("nofolder"));
}

TEST(DosTime, ConvertsLocalTimesAndRefusesNonsense)
{
    std::tm t = setuptest::LocalTm(2024, 5, 6, 17, 33, 2);
    // Both sides go through the local time zone, so the test holds in whichever zone it runs.
    EXPECT_EQ(std::mktime(&t), DosTimeToUnix(0x58A68C21));
    EXPECT_EQ(-1, DosTimeToUnix(0));                        // day 0
    EXPECT_EQ(-1, DosTimeToUnix((0x58A6u << 16) | 0xC000)); // hour 24
    EXPECT_EQ(-1, DosTimeToUnix(0x59A60000u | 0x8C21));     // month 13
}

}  // namespace
}  // namespace tn::setup
