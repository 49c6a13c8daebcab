/*
 * Checks the file helpers on real files in temporary folders: resolving links, deciding whether a
 * path lies below a folder, owning descriptors, asking for free space and reading small files
 * whole. Failures are expected as empty results rather than exceptions. Descriptor ownership is
 * verified by asking the system whether a number is still open.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tools/testkit/TestKit.h"

namespace fs = std::filesystem;
using tn::platform::isBelow;
using tn::platform::realPath;
using tn::platform::realPathOf;

TEST(Files, RealPathsFollowLinksForNamesAndOpenDescriptors) {
    tn::testkit::TempDir dir("files");
    // The root is resolved first, so that a link in the temporary path itself does not upset the
    // comparisons.
    const fs::path root = *realPath(dir.path().string());
    fs::create_directories(root / "in");
    fs::create_directories(root / "out");
    tn::testkit::writeFile(root / "out" / "secret.txt", "x");
    fs::create_symlink(root / "out" / "secret.txt", root / "in" / "link.mp3");
    fs::create_symlink(root / "out", root / "in" / "linked");

    EXPECT_EQ(realPath((root / "in" / "link.mp3").string()), (root / "out" / "secret.txt").string());
    // The link is followed before the two dots apply, so they lead from out to the root and the
    // result is root/in. Shortening the text first would give in/in, which does not exist.
    EXPECT_EQ(realPath((root / "in" / "linked" / ".." / "in").string()), (root / "out" / ".." / "in").lexically_normal().string());
    EXPECT_FALSE(realPath((root / "in" / "missing").string()));
    EXPECT_FALSE(realPath(""));

    const int fd = ::open((root / "in" / "linked" / "secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    tn::platform::UniqueFd owned(fd);
    EXPECT_EQ(realPathOf(owned.get()), (root / "out" / "secret.txt").string());
    // A file deleted while open lies nowhere.
    fs::remove(root / "out" / "secret.txt");
    EXPECT_FALSE(realPathOf(owned.get()));
    EXPECT_FALSE(realPathOf(-1));
}

TEST(Files, BelowIsDecidedAtAFolderBoundary) {
    // A bare prefix is not enough: /m2/a.mp3 begins with /m but lies in another folder. The folder
    // itself does not count as below, slashes at its end make no difference, and an empty folder
    // contains nothing.
    const struct {
        const char* file;
        const char* folder;
        bool below;
    } cases[] = {
        {"/m/a.mp3", "/m", true},       {"/m/a.mp3", "/m/", true},  {"/m/sub/a.mp3", "/m", true},
        {"/m2/a.mp3", "/m", false},     {"/m", "/m", false},        {"/m", "/m/", false},
        {"/x", "/", true},              {"/m/a", "", false},        {"/ma", "/m//", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isBelow(c.file, c.folder), c.below) << c.file << " in " << c.folder;
}

TEST(Files, UniqueFdClosesItsDescriptorOnceAndMoves) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        tn::platform::UniqueFd a(fds[0]);
        tn::platform::UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), fds[0]);
        // The descriptor moves back into an object that was emptied before, so just one of the two
        // may close it at the end of the block.
        a = std::move(b);
        EXPECT_EQ(a.get(), fds[0]);
    }
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed
    tn::platform::UniqueFd w(fds[1]);
    EXPECT_EQ(w.release(), fds[1]);
    // A successful close proves that the descriptor was still open after release() and now belongs
    // to the caller.
    EXPECT_EQ(::close(fds[1]), 0);            // released, not closed
}

TEST(Files, FreeSpaceOfAFolder) {
    tn::testkit::TempDir dir("space");
    const auto space = tn::platform::freeSpace(dir.path().string());
    ASSERT_TRUE(space);
    EXPECT_GT(*space, 0u);
    EXPECT_FALSE(tn::platform::freeSpace((dir.path() / "missing").string()));
}

TEST(Files, WholeFilesUpToALimitAndNeverAWaitOnAFifo) {
    tn::testkit::TempDir dir("files");
    tn::testkit::writeFile(dir / "ten", "0123456789");
    tn::testkit::writeFile(dir / "empty", "");
    // Opening a fifo for reading normally blocks until a writer appears, so reading it like a
    // plain file would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    using tn::platform::ReadWholeFile;
    // The limit is inclusive: ten bytes fit a limit of 10, while a limit of 9 gives no result
    // instead of the first nine bytes.
    EXPECT_EQ(ReadWholeFile(dir / "ten", 10), "0123456789");
    // An empty file gives an empty string, which differs from the missing value of a failure.
    EXPECT_EQ(ReadWholeFile(dir / "empty", 0), "");
    EXPECT_FALSE(ReadWholeFile(dir / "ten", 9));
    EXPECT_FALSE(ReadWholeFile(dir / "missing", 100));
    EXPECT_FALSE(ReadWholeFile(dir.path(), 1 << 20));
    EXPECT_FALSE(ReadWholeFile(dir / "fifo", 100));  // returns at once: nobody writes to it
}
