/*
 * Checks the scan of running processes, the list of files a process holds, and the ending of
 * processes, all on real children. The fixture's start waits for a child's first output line, so
 * the child has reached the wanted state before a test looks at it. Tests then read the child by
 * pid through the scanning functions, while the Process handle stays its owner and collects the
 * exit status. A status of 128 plus a signal number tells which signal ended the child.
 */
#include "platform/ProcScan.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Process.h"
#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using tn::testkit::TempDir;
using tn::testkit::waitForLine;
namespace fs = std::filesystem;

namespace {

// A generous bound for children expected to end promptly; only the test that forces a kill passes
// a short one.
constexpr uint32_t kScanWait = 10000;

// Goes through the full scan rather than ReadProcess, so it also proves that the scan lists the
// pid. It gives nullopt when the pid is absent.
std::optional<ProcessEntry> scanned(pid_t pid) {
    for (auto& p : ScanProcesses()) {
        if (p.pid == pid)
            return p;
    }
    return std::nullopt;
}

// Paths are compared as plain strings, so the caller has to pass one with its symbolic links
// already resolved.
bool holds(const std::vector<std::string>& files, const fs::path& path) {
    return std::find(files.begin(), files.end(), path.string()) != files.end();
}

class ProcScanTest : public ::testing::Test {
protected:
    // A child of ours in `mode`, started once it printed its first line.
    void start(Process& p, const std::vector<std::string>& argv, const char* expect) {
        // Each child gets its own file, out-0, out-1 and so on, so waiting for a later child
        // cannot be satisfied by the "ready" of an earlier one.
        SpawnOptions o;
        o.stdoutPath = (dir / ("out-" + std::to_string(outputs++))).string();
        ASSERT_TRUE(p.spawn(argv, o));
        ASSERT_EQ(waitForLine(o.stdoutPath), std::string(expect) + "\n");
    }

    TempDir tmp{"tn-procscan"};
    // Must stay declared after tmp, from which it is initialised. Resolving links here lets the
    // paths built from it equal those reported for a process.
    fs::path dir = fs::canonical(tmp.path());
    int outputs = 0;
};

}  // namespace

TEST_F(ProcScanTest, AChildHoldsTheLibraryItLoadedAndNotOneOfTheSameName) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    // The two copies agree in content and file name and differ only in their folder, so a match by
    // name alone would fail below.
    fs::copy_file(TN_SCAN_MODULE, dir / "a" / "libscan.so");
    fs::copy_file(TN_SCAN_MODULE, dir / "b" / "libscan.so");
    Process child;
    start(child, {TN_PROCESS_CHILD, "dlopen", (dir / "a" / "libscan.so").string()}, "loaded");

    const auto files = ProcessFiles(child.pid());
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), fs::canonical(TN_PROCESS_CHILD).string());
    EXPECT_TRUE(holds(files, dir / "a" / "libscan.so"));
    EXPECT_FALSE(holds(files, dir / "b" / "libscan.so"));
    // An executable is usually mapped in several segments, yet it must be listed once.
    EXPECT_EQ(std::count(files.begin(), files.end(), files.front()), 1);

    const auto entry = scanned(child.pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exeName, "tn_platform_test_child");
    EXPECT_EQ(entry->parentPid, ::getpid());
    EXPECT_FALSE(entry->zombie);
    EXPECT_EQ(child.terminate(kScanWait), 128 + SIGTERM);
    EXPECT_TRUE(ProcessFiles(child.pid()).empty());
}

TEST_F(ProcScanTest, ACopyUnderAnotherNameIsFoundAlsoAfterItsFileWasReplaced) {
    // The space in the name checks that a path is not cut at a blank.
    const fs::path copy = dir / "other name";
    fs::copy_file(TN_PROCESS_CHILD, copy);
    fs::permissions(copy, fs::perms::owner_all);
    Process child;
    start(child, {copy.string(), "pause"}, "ready");

    auto entry = scanned(child.pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exePath, copy.string());
    EXPECT_EQ(entry->exeName, "other name");

    // An update renames a new file over the running one: the kernel then says "(deleted)".
    tn::testkit::writeFile(dir / "new", "#!/bin/sh\n");
    // The running child keeps the old file, while the path now leads to the new one. The entry and
    // the file list must still give the plain path, without the kernel's suffix.
    fs::rename(dir / "new", copy);
    entry = scanned(child.pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->exePath, copy.string());
    EXPECT_EQ(entry->exeName, "other name");
    const auto files = ProcessFiles(child.pid());
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front(), copy.string());
    EXPECT_EQ(child.terminate(kScanWait), 128 + SIGTERM);
}

TEST_F(ProcScanTest, EndProcessTermsKillsAfterTheBoundAndCountsAZombieAsEnded) {
    Process polite;
    start(polite, {TN_PROCESS_CHILD, "pause"}, "ready");
    auto entry = ReadProcess(polite.pid());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(EndProcess(*entry, kScanWait));
    // EndProcess leaves the exit status for the handle to collect, here 128 + 15 = 143.
    EXPECT_EQ(polite.waitFor(kScanWait), 128 + SIGTERM);

    Process stubborn;
    // An ignored signal stays ignored across exec, so sleep shrugs off SIGTERM too, under the same
    // pid. The echo comes after the trap, so "ready" means the trap is set.
    start(stubborn, {"/bin/sh", "-c", "trap '' TERM; echo ready; exec sleep 1000"}, "ready");
    entry = ReadProcess(stubborn.pid());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(EndProcess(*entry, 50));
    EXPECT_EQ(stubborn.waitFor(kScanWait), 128 + SIGKILL);

    // Ended but not collected.
    Process zombie;
    start(zombie, {"/bin/sh", "-c", "echo ready"}, "ready");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The line is printed before the shell exits, so the test polls until the zombie shows, or the
    // deadline passes. It must not wait on the handle meanwhile, as collecting the child would
    // remove the zombie.
    while (!((entry = ReadProcess(zombie.pid())) && entry->zombie) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(entry && entry->zombie);
    // A zombie no longer has an executable to point to, so the path is empty while the name is
    // still known.
    EXPECT_TRUE(entry->exePath.empty());
    EXPECT_EQ(entry->exeName, "sh");
    EXPECT_TRUE(EndProcess(*entry, kScanWait));
    EXPECT_EQ(zombie.waitFor(kScanWait), 0);
}

TEST_F(ProcScanTest, EndProcessLeavesALaterProcessWithTheSamePidAlone) {
    Process child;
    start(child, {TN_PROCESS_CHILD, "pause"}, "ready");
    auto entry = ReadProcess(child.pid());
    ASSERT_TRUE(entry);
    entry->startTime += 1;  // as if the process seen had ended and the pid were reused
    // The pid matches but the start time does not, so the process asked about counts as ended, and
    // the one now holding the pid must keep running.
    EXPECT_TRUE(EndProcess(*entry, kScanWait));
    EXPECT_TRUE(child.isRunning());
    EXPECT_EQ(child.terminate(kScanWait), 128 + SIGTERM);
    // Neither 0 nor -1 names a single process, and both calls answer with an empty result.
    EXPECT_FALSE(ReadProcess(0));
    EXPECT_TRUE(ProcessFiles(-1).empty());
}
