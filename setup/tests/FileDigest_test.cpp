/*
 * Checks the MD5 digest of files against published values and the system's md5sum, and the
 * handling of input that has no digest. The tests write files into a temporary folder, run
 * CFileDigest over them and compare its text. The last test also covers the version reader,
 * because both must turn away anything but a regular file without blocking.
 */
#include "setup/CFileDigest.h"
#include "setup/CFileVersion.h"
#include "setup/tests/SetupTestKit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

namespace tn::setup {
namespace {

namespace fs = std::filesystem;

// Takes the first 32 characters that md5sum prints, which are the digest; the file name follows
// them. If the tool gives no output the result is empty, and the comparison with a real digest
// fails.
std::string md5sum(const std::filesystem::path& path)
{
    std::string out;
    if (FILE* p = ::popen(("md5sum '" + path.string() + "'").c_str(), "r")) {
        char buf[64] = {};
        if (std::fgets(buf, sizeof buf, p))
            out.assign(buf, 32);
        ::pclose(p);
    }
    return out;
}

TEST(FileDigest, Rfc1321Vectors)
{
    // The last two inputs need a second 64-byte block: 62 bytes leave no room for the padding byte
    // and the 8-byte length, and 80 bytes are longer than one block.
    const std::pair<std::string, std::string> vectors[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    testkit::TempDir dir("digest");
    for (const auto& [text, digest] : vectors) {
        testkit::writeFile(dir / "f", text);
        CFileDigest d;
        ASSERT_TRUE(d.ComputeNative(dir / "f"));
        EXPECT_EQ(digest, d.text()) << text;
    }
}

TEST(FileDigest, EmptyMissingAndLargeFiles)
{
    testkit::TempDir dir("digest");
    testkit::writeFile(dir / "empty", "");
    CFileDigest d;
    // An empty file succeeds but has an empty text, not the MD5 of zero bytes.
    EXPECT_TRUE(d.ComputeNative(dir / "empty"));
    EXPECT_EQ("", d.text());
    EXPECT_FALSE(d.ComputeNative(dir / "missing"));
    EXPECT_EQ("", d.text());
    EXPECT_FALSE(d.ComputeNative(dir.path()));  // a folder does not read

    // 3 MiB and a little: several pieces and a short last one, against md5sum.
    std::string big(3 * (1 << 20) + 12345, '\0');
    // The fixed seed gives the same 3158073 bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : big)
        c = char(random());
    testkit::writeFile(dir / "big", big);
    ASSERT_TRUE(d.ComputeNative(dir / "big"));
    EXPECT_EQ(md5sum(dir / "big"), d.text());
    // The ANSI form of the path, with "\".
    const std::string ansi = (dir.path() / "big").string();
    std::string backslashed = ansi;
    backslashed[backslashed.rfind('/')] = '\\';
    CFileDigest viaAnsi;
    ASSERT_TRUE(viaAnsi.Compute(backslashed));
    EXPECT_EQ(d.text(), viaAnsi.text());
}

// Only a regular file is read: a FIFO is not waited on, a device not read without end.
TEST(FileDigest, AndVersionReadOnlyRegularFiles)
{
    testkit::TempDir dir("digest");
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
    fs::create_symlink("/dev/zero", dir / "zero");
    // The link to /dev/zero shows that the kind of the target counts, not that of the link.
    for (const fs::path& path : {dir / "fifo", dir / "zero", fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        // Shared with the reader, which a hang leaves behind.
        auto read = std::make_shared<std::pair<bool, bool>>(true, true);
        // Both results start as true, so a reader that ends without storing them fails the checks
        // below.
        const bool ended = setuptest::EndsWithin([path, read] {
            read->first = CFileDigest().ComputeNative(path);
            read->second = ReadVersionResource(path).has_value();
        });
        // Opening the FIFO for writing releases a reader stuck in its open, and closing it at once
        // gives that reader an end of file. O_NONBLOCK keeps this open from waiting in turn when
        // nobody reads.
        if (!ended) {
            ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "reading hangs";
        }
        EXPECT_FALSE(read->first);
        EXPECT_FALSE(read->second);
    }
}

}  // namespace
}  // namespace tn::setup
