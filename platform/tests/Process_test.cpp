/*
 * Runs named mutexes, attached children and detached launches against real processes, with a small
 * helper program and shell scripts as the subjects. The fixture gives each test a temporary folder
 * and points TAVENORA_HOME at it. Children report through files in that folder: a test redirects a
 * child's output or lets its script write a file, and waits for the expected line before it relies
 * on the child's state. Ends are compared in shell style, so a child killed by a signal counts as
 * 128 plus the signal number.
 */
#include "platform/Process.h"

#include "platform/ProcScan.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using tn::testkit::readFile;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;
using tn::testkit::waitForLine;

namespace {

// Upper bound for children that are expected to end, large so that a slow machine does not fail
// the test. Checks that expect a timeout pass a small number instead.
constexpr uint32_t kChildWait = 10000;

// The last "sh" becomes $0 of the script, so anything appended after it would start at $1.
std::vector<std::string> sh(const std::string& script) {
    return {"/bin/sh", "-c", script, "sh"};
}

class ProcessTest : public ::testing::Test {
protected:
    TempDir dir{"tn-process"};
    // Must stay below dir: its initializer reads dir.path(), and as the later member it is
    // destroyed first, while the folder still exists.
    ScopedEnv home{"TAVENORA_HOME", dir.path().string()};
};

}  // namespace

TEST_F(ProcessTest, NamedMutexInOneProcess) {
    NamedMutex a;
    NamedMutex b;
    EXPECT_EQ(a.open("Tavenora Main\\Instance"), NamedMutex::Result::Created);
    EXPECT_TRUE(a.held());
    EXPECT_EQ(b.open("Tavenora Main\\Instance"), NamedMutex::Result::AlreadyExists);
    EXPECT_TRUE(b.held());  // a later copy keeps the name existing too
    NamedMutex other;
    // Slash and backslash must not fall together when a name is turned into a path, or this would
    // report AlreadyExists.
    EXPECT_EQ(other.open("Tavenora Main/Instance"), NamedMutex::Result::Created);  // another name

    // The name exists while any holder is left, whichever came first.
    a.close();
    // Only b holds the name now, since its creator has closed. c then becomes a holder as well, so
    // both must close before the name is free.
    NamedMutex c;
    EXPECT_EQ(c.open("Tavenora Main\\Instance"), NamedMutex::Result::AlreadyExists);
    b.close();
    c.close();
    EXPECT_FALSE(c.held());
    EXPECT_EQ(c.open("Tavenora Main\\Instance"), NamedMutex::Result::Created);

    // A name with parent steps must still map to a file directly inside the tavenora folder.
    const std::string path = NamedMutex::pathFor("../../escape");
    EXPECT_EQ(std::filesystem::path(path).parent_path().filename(), "tavenora");
    struct stat st{};
    ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
    // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProcessTest, NamedMutexAcrossProcessesAndAfterHolderDies) {
    const std::string child = TN_PROCESS_CHILD;
    SpawnOptions holderOut;
    holderOut.stdoutPath = (dir / "holder.txt").string();
    Process holder;
    ASSERT_TRUE(holder.spawn({child, "mutex", "single"}, holderOut));
    // Without this wait the open below could run before the child's and get Created itself.
    ASSERT_EQ(waitForLine(dir / "holder.txt"), "created\n");

    NamedMutex mine;
    EXPECT_EQ(mine.open("single"), NamedMutex::Result::AlreadyExists);

    SpawnOptions secondOut;
    secondOut.stdoutPath = (dir / "second.txt").string();
    Process second;
    ASSERT_TRUE(second.spawn({child, "mutex", "single"}, secondOut));
    // In "mutex" mode the child ends with 1 when it did not create the name.
    EXPECT_EQ(second.waitFor(kChildWait), 1);
    EXPECT_EQ(readFile(dir / "second.txt"), "exists\n");

    // A holder that dies without any clean-up leaves the name free.
    ASSERT_TRUE(holder.kill(SIGKILL));
    EXPECT_EQ(holder.waitFor(kChildWait), 128 + SIGKILL);
    // mine has been a holder since its first open, so Created here also needs open to give up the
    // object's own earlier hold first.
    EXPECT_EQ(mine.open("single"), NamedMutex::Result::Created);
}

TEST_F(ProcessTest, NamedMutexExistsWhileAnyCopyHoldsIt) {
    const std::string child = TN_PROCESS_CHILD;
    NamedMutex first;
    ASSERT_EQ(first.open("CheckPreviousInstance"), NamedMutex::Result::Created);

    // A second copy sees the name existing, and keeps it existing after the first is gone.
    SpawnOptions out;
    out.stdoutPath = (dir / "second.txt").string();
    Process second;
    ASSERT_TRUE(second.spawn({child, "mutex-hold", "CheckPreviousInstance"}, out));
    ASSERT_EQ(waitForLine(dir / "second.txt"), "exists\n");
    first.close();
    NamedMutex third;
    EXPECT_EQ(third.open("CheckPreviousInstance"), NamedMutex::Result::AlreadyExists);
    // Leaves the child as the only holder, so the last open shows that its death alone frees the
    // name.
    third.close();

    ASSERT_TRUE(second.kill(SIGKILL));
    ASSERT_EQ(second.waitFor(kChildWait), 128 + SIGKILL);
    EXPECT_EQ(third.open("CheckPreviousInstance"), NamedMutex::Result::Created);
}

TEST_F(ProcessTest, ArgumentsPassVerbatimWithEnvironmentAndFolder) {
    std::filesystem::create_directory(dir / "work");
    // Set in this process first, so that the nullopt below has an inherited variable to remove.
    ScopedEnv removed("TN_PROCESS_TEST_GONE", "still here");
    SpawnOptions o;
    o.stdoutPath = (dir / "out.txt").string();
    // Both streams go to one file, and the expected text has "err" after the stdout lines, so
    // neither may overwrite the other.
    o.stderrPath = o.stdoutPath;
    o.workingDir = (dir / "work").string();
    o.env = {{"TN_PROCESS_TEST_SET", "v a l"}, {"TN_PROCESS_TEST_GONE", std::nullopt}};
    Process p;
    // printf repeats its format for each argument, so five arguments give five bars and the empty
    // one shows as "||". The form ${NAME-unset} prints "unset" only for a missing variable, not
    // for an empty one.
    ASSERT_TRUE(p.spawn({"/bin/sh", "-c",
                         "printf '%s|' \"$@\"; echo; pwd; echo \"$TN_PROCESS_TEST_SET\"; "
                         "echo \"${TN_PROCESS_TEST_GONE-unset}\"; echo err >&2; exit 7",
                         "sh", "a b", "\"q\"", "$HOME", "; rm -rf x", ""},
                        o));
    EXPECT_GT(p.pid(), 0);
    EXPECT_EQ(p.waitFor(kChildWait), 7);
    EXPECT_FALSE(p.isRunning());
    EXPECT_EQ(p.waitFor(0), 7);  // kept
    // pwd may print the resolved path when the temporary folder lies behind a symbolic link.
    const std::string work = std::filesystem::canonical(dir / "work").string();
    EXPECT_EQ(readFile(dir / "out.txt"),
              "a b|\"q\"|$HOME|; rm -rf x||\n" + work + "\nv a l\nunset\nerr\n");
}

TEST_F(ProcessTest, SpawnFailuresAreReported) {
    Process p;
    EXPECT_FALSE(p.spawn({}));
    EXPECT_FALSE(p.spawn({"/nonexistent/program"}));
    // The exec error reaches the caller as a failed spawn, not as a child that ends with some
    // code.
    EXPECT_EQ(p.lastError(), ENOENT);
    EXPECT_FALSE(p.spawn({"tn-no-such-program-on-path"}));
    SpawnOptions badDir;
    badDir.workingDir = (dir / "missing").string();
    EXPECT_FALSE(p.spawn({"/bin/true"}, badDir));
    SpawnOptions badOut;
    badOut.stdoutPath = (dir / "missing" / "out.txt").string();
    EXPECT_FALSE(p.spawn({"/bin/true"}, badOut));
    EXPECT_EQ(p.pid(), -1);
    EXPECT_FALSE(p.waitFor(0));
    // The same object must be usable again after a row of failures.
    EXPECT_TRUE(p.spawn({"true"}));  // found on PATH
    EXPECT_EQ(p.waitFor(kChildWait), 0);
}

TEST_F(ProcessTest, TerminateEndsChildrenThatHonourOrIgnoreSigterm) {
    Process polite;
    ASSERT_TRUE(polite.spawn({"sleep", "1000"}));
    EXPECT_TRUE(polite.isRunning());
    EXPECT_FALSE(polite.waitFor(10));
    EXPECT_EQ(polite.terminate(kChildWait), 128 + SIGTERM);
    EXPECT_FALSE(polite.isRunning());

    Process stubborn;
    const std::string ready = (dir / "ready").string();
    // An ignored signal stays ignored across exec, so sleep inherits it and keeps the shell's pid.
    // "ready" is written after the trap, so SIGTERM cannot arrive before it is in place.
    ASSERT_TRUE(stubborn.spawn(sh("trap '' TERM; echo ready > '" + ready + "'; exec sleep 1000")));
    ASSERT_EQ(waitForLine(ready), "ready\n");
    // SIGTERM has no effect, so after the short grace time SIGKILL ends the child: 128 + 9 = 137.
    EXPECT_EQ(stubborn.terminate(50), 128 + SIGKILL);
    EXPECT_FALSE(stubborn.kill(SIGTERM));  // already collected
}

// ---- SpawnDetached -----------------------------------------------------------------------

namespace {

// Our children that ended and were never collected.
std::vector<pid_t> ourZombies() {
    std::vector<pid_t> out;
    for (const auto& p : ScanProcesses()) {
        // A zombie stays listed until its parent waits for it, so a match is a child that nobody
        // collected.
        if (p.zombie && p.parentPid == ::getpid())
            out.push_back(p.pid);
    }
    return out;
}

}  // namespace

TEST_F(ProcessTest, SpawnDetachedRunsTheProgramWithATokenAsOneArgument) {
    const std::string token = "aGVsbG8=|\"quoted\" token; $(rm -rf x) %1";
    SpawnOptions o;
    o.workingDir = dir.path().string();
    // The script writes out.tmp and renames it, so the wait below cannot see a file with only its
    // first line. "$#" must print 1, which shows that the token was not split.
    ASSERT_TRUE(SpawnDetached({"/bin/sh", "-c",
                               "printf '%s\\n' \"$#\" \"$1\" \"$PPID\" > out.tmp; mv out.tmp out.txt",
                               "sh", token},
                              o));
    const std::string out = waitForLine(dir / "out.txt");
    EXPECT_TRUE(out.starts_with("1\n" + token + "\n")) << out;
    EXPECT_FALSE(out.ends_with("\n" + std::to_string(::getpid()) + "\n"));  // not our child
    EXPECT_TRUE(ourZombies().empty());
}

TEST_F(ProcessTest, SpawnDetachedReportsWhatCouldNotRun) {
    int error = 0;
    EXPECT_FALSE(SpawnDetached({"/nonexistent/program"}, {}, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(SpawnDetached({"tn-no-such-program-on-path"}, {}, &error));
    EXPECT_EQ(error, ENOENT);
    // Found but not executable: the exec itself fails, in the grandchild.
    tn::testkit::writeFile(dir / "plain.txt", "not a program");
    ::chmod((dir / "plain.txt").c_str(), 0755);
    // The mode bits allow execution, but the content is neither a binary nor a "#!" script.
    // ENOEXEC also shows that the file is not handed to a shell instead.
    EXPECT_FALSE(SpawnDetached({(dir / "plain.txt").string()}, {}, &error));
    EXPECT_EQ(error, ENOEXEC);
    SpawnOptions badDir;
    badDir.workingDir = (dir / "missing").string();
    EXPECT_FALSE(SpawnDetached({"/bin/true"}, badDir, &error));
    // /bin/true exists, so this ENOENT comes from the missing working folder.
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(SpawnDetached({}, {}, &error));
    EXPECT_TRUE(ourZombies().empty());
}
