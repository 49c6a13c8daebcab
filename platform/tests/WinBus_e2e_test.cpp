// The window bus between processes: a child program with the main program's two windows
// (WinBusChild.cpp), driven as the starter drives it, through the API and through tn-send.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Process.h"
#include "platform/UniqueFd.h"
#include "platform/WinBus.h"
#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using tn::testkit::readFile;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr auto kGenerous = std::chrono::seconds(30);

// Has to stay the same as the child's own copy in WinBusChild.cpp, because the tests compare
// hashes computed on both sides.
uint32_t fnv1a(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return h;
}

// What the child's TFormMain answers and logs for a WM_COPYDATA.
LRESULT expectedResult(std::string_view bytes) {
    return LRESULT((uint64_t(bytes.size()) << 32) | fnv1a(bytes));
}

// Mirrors the child's log format: dwData 100 with 23 bytes gives "copydata 100 23" and then the
// hash in decimal.
std::string logged(uint64_t dwData, std::string_view bytes) {
    return "copydata " + std::to_string(dwData) + " " + std::to_string(bytes.size()) + " " +
           std::to_string(fnv1a(bytes));
}

template <typename Check>
bool waitUntil(Check check) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    // The check comes before the deadline, so a condition that already holds costs no sleep.
    while (!check()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> socketFilesOf(pid_t pid) {
    std::vector<std::string> names;
    // The dots on both sides keep pid 123 from matching the files of 1234 or 4123.
    const std::string mark = "." + std::to_string(pid) + ".";
    for (const auto& e : fs::directory_iterator(WinBusFolder())) {
        if (e.path().filename().string().find(mark) != std::string::npos)
            names.push_back(e.path().filename().string());
    }
    return names;
}

// Whether every thread of the process has stopped (SIGSTOP takes effect asynchronously).
bool allThreadsStopped(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(t.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The state letter follows the command name, which stands in parentheses and may itself
        // contain spaces or parentheses. Only the last ')' is sure to end it, and the letter is
        // two places further on. A thread that has gone reads as an empty text and counts as not
        // stopped.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T')
            return false;
    }
    // If the process has no task folder the loop body never runs, so the error code is what keeps
    // that from passing as stopped.
    return !ec;
}

// A status of -1 means that the program could not be started or did not end in time.
struct Ran {
    int status = -1;
    std::string out;
};

// Starts one child per test and finds its two windows. The members' order matters: home and log
// are built from dir, and home must be set before the child starts, because the child inherits it
// and both sides then use the same bus folder. Destruction runs the other way, so the child goes
// before its folder.
class WinBusE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(child.spawn({TN_WINBUS_CHILD, log.string()}));
        // The child logs "ready" only after both windows exist; looking them up earlier would be a
        // race.
        ASSERT_EQ(tn::testkit::waitForLine(log), "ready\n");
        form = FindWindow("TFormMain", "Tavenora");
        app = FindWindow("TApplication", "Tavenora");
        ASSERT_NE(form, 0u);
        ASSERT_NE(app, 0u);
    }

    void TearDown() override {
        // Some tests end the child themselves. Otherwise WM_CLOSE lets it leave its loop, and a
        // child that cannot be reached or does not end within 30 s is terminated.
        if (child.isRunning()) {
            if (!PostMessage(form, WM_CLOSE) || !child.waitFor(30000))
                child.terminate(1000);
        }
    }

    // Reads the file anew on each call. The child flushes every line before its handler answers,
    // so once SendCopyData has returned the last line is about that message.
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Runs tn-send with args; its exit status and standard output.
    Ran tnSend(const std::vector<std::string>& args) {
        std::vector<std::string> argv{TN_SEND_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        SpawnOptions o;
        o.stdoutPath = (dir / "tn-send.out").string();
        o.stderrPath = (dir / "tn-send.err").string();
        Process p;
        Ran ran;
        if (!p.spawn(argv, o))
            return ran;
        ran.status = p.waitFor(30000).value_or(-1);
        ran.out = readFile(dir / "tn-send.out");
        return ran;
    }

    TempDir dir{"tn-winbus-e2e"};
    ScopedEnv home{"TAVENORA_HOME", dir.path().string()};
    fs::path log = dir / "child.log";
    Process child;
    HWND form = 0;
    HWND app = 0;
};

}  // namespace

TEST_F(WinBusE2e, StarterShowsTheMainWindowAndHandsItCommandsInOrder) {
    EXPECT_FALSE(IsWindowVisible(form));
    // The child shows the window 200 ms after this message, so the post returning says nothing yet
    // about visibility.
    ASSERT_TRUE(PostMessage(form, WM_SHOWMAIN, 1));
    // The starter's wait: a poll every 10 ms until the window shows.
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(form); }));

    // The length is given because the payload includes its closing zero byte: 14 + 8 + 1 = 23.
    // Built from the literal alone, the string would stop before that byte.
    const std::string login("COMMAND=login\nPARAM=k\n\0", 23);
    const std::string jump("COMMAND=jump\nPARAM=http://tavenora.example/a\n\0", 46);
    SendResult how;
    // The login handler takes 300 ms; the send returns only once it was handled.
    EXPECT_EQ(SendCopyData(form, 0, 100, login, &how), expectedResult(login));
    EXPECT_EQ(how, SendResult::Done);
    EXPECT_EQ(logLines().back(), logged(100, login));
    EXPECT_EQ(SendCopyData(form, 0, 100, jump, &how), expectedResult(jump));
    // The complete log, not just its end: nothing was handled twice or out of order.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"ready", "showmain 1", logged(100, login), logged(100, jump)}));

    // The application window drops the download query: 0.
    const std::string query("song=1\0", 7);
    EXPECT_EQ(SendCopyData(app, 0, 1124, query, &how), 0);
    EXPECT_EQ(how, SendResult::Done);
    EXPECT_EQ(logLines().back(), "app 1124 7");
    EXPECT_EQ(GetWindowInfo(form)->pid, child.pid());
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora", true), form);  // not ours: still found
}

TEST_F(WinBusE2e, PayloadsArriveExactly) {
    std::string big(1u << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + (i >> 11));
    for (const size_t size : {size_t(0), size_t(254), size_t(255), big.size()}) {
        // Takes the last size bytes. For size 0 the start equals the length, which substr allows
        // and answers with an empty string.
        const std::string payload = big.substr(big.size() - size);
        SendResult how;
        EXPECT_EQ(SendCopyData(form, 0, 0, payload, &how), expectedResult(payload)) << size;
        EXPECT_EQ(how, SendResult::Done);
        EXPECT_EQ(logLines().back(), logged(0, payload));
    }
}

TEST_F(WinBusE2e, AnswersLookUpsWhileItsUiThreadIsBusy) {
    // dwData 555 holds the child's UI thread until the release file exists: far longer than
    // the look-ups' 1,000 ms bound, should they need that thread.
    SendResult how = SendResult::NoWindow;
    LRESULT result = 0;
    // Needs a thread of its own, because the send blocks until the handler is done, and the
    // handler waits for a file this test writes later.
    std::thread sender([&] { result = SendCopyData(form, 0, 555, "busy", &how); });
    // The log line shows that the handler is already holding the UI thread; without this wait the
    // look-ups might run before it does.
    ASSERT_TRUE(waitUntil([&] { return logLines().back() == "busy"; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), form);
        EXPECT_FALSE(IsWindowVisible(form));
        // A post succeeds once it is accepted, so it does not need the busy thread either.
        EXPECT_TRUE(PostMessage(form, WM_SHOWMAIN, 0));
    }
    tn::testkit::writeFile(log.string() + ".release", "");
    sender.join();
    EXPECT_EQ(how, SendResult::Done);
    EXPECT_EQ(result, expectedResult("busy"));
}

TEST_F(WinBusE2e, KilledOrDyingWindowsAreGoneAtOnce) {
    // Dying inside the handler: the send returns, window gone.
    SendResult how;
    EXPECT_EQ(SendCopyData(form, 0, 666, "die", &how), 0);
    // WindowGone means that the window died with the message in hand; NoWindow further down means
    // that there was none to send to. The result is 0 in both cases, so only this value tells them
    // apart from a handler that answers 0.
    EXPECT_EQ(how, SendResult::WindowGone);
    EXPECT_EQ(child.waitFor(30000), 0);
    // _exit left the files behind; the next look-up removes them.
    EXPECT_EQ(socketFilesOf(child.pid()).size(), 2u);
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), 0u);
    // Without a caption any window of the class would match, so the 0 covers every caption.
    EXPECT_EQ(FindWindow("TApplication"), 0u);
    EXPECT_TRUE(socketFilesOf(child.pid()).empty());
    EXPECT_FALSE(PostMessage(form, WM_CLOSE));
    EXPECT_EQ(SendCopyData(form, 0, 100, "x", &how), 0);
    EXPECT_EQ(how, SendResult::NoWindow);

    // SIGKILL: the same.
    Process second;
    const fs::path log2 = dir / "second.log";
    ASSERT_TRUE(second.spawn({TN_WINBUS_CHILD, log2.string()}));
    ASSERT_EQ(tn::testkit::waitForLine(log2), "ready\n");
    ASSERT_NE(FindWindow("TFormMain"), 0u);
    ASSERT_TRUE(second.kill(SIGKILL));
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    ASSERT_EQ(second.waitFor(30000), 128 + SIGKILL);
    EXPECT_EQ(FindWindow("TFormMain"), 0u);
    EXPECT_EQ(FindWindow("TApplication", "Tavenora"), 0u);
    EXPECT_TRUE(socketFilesOf(second.pid()).empty());
}

TEST_F(WinBusE2e, TnSendDrivesTheWindowWithItsExitCodes) {
    // Class and caption are matched without regard to case.
    Ran r = tnSend({"find", "tformmain", "TAVENORA"});
    EXPECT_EQ(r.status, 0);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llx\n", static_cast<unsigned long long>(form));
    EXPECT_EQ(r.out, hex);

    EXPECT_EQ(tnSend({"visible", "TFormMain", "Tavenora"}).status, 1);
    // Numbers may be written in hex. The next command succeeds only if this arrives as the child's
    // WM_SHOWMAIN with wParam 1.
    r = tnSend({"post", "TFormMain", "Tavenora", "0x807B", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");
    // "-" stands for any caption. The wait is needed because the child shows the window only after
    // 200 ms.
    r = tnSend({"visible", "TFormMain", "-", "--wait", "30000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "visible\n");

    const std::string login("COMMAND=login\nPARAM=k\n\0", 23);
    // The tool receives a backslash and an n and turns them into a line break itself; --nul adds
    // the closing zero byte, which makes the same 23 bytes as login.
    r = tnSend({"copydata", "TFormMain", "Tavenora", "100", "COMMAND=login\\nPARAM=k\\n", "--nul"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::to_string(expectedResult(login)) + "\n");
    EXPECT_EQ(logLines().back(), logged(100, login));

    // Bytes that a command line or a C string could spoil: non-ASCII values, quotes and a zero in
    // the middle, 11 in all.
    const std::string bytes("\x01\xc5\xd7 \"q\"\0end", 11);
    tn::testkit::writeFile(dir / "payload", bytes);
    r = tnSend({"copydata", "TFormMain", "-", "0", "--file", (dir / "payload").string()});
    EXPECT_EQ(r.out, std::to_string(expectedResult(bytes)) + "\n");
    // The same 11 bytes spelled as escapes, in hex and in octal: \327 is 3 * 64 + 2 * 8 + 7 = 215,
    // or 0xD7.
    r = tnSend({"copydata", "TFormMain", "-", "0", "\\x01\\xc5\\327 \"q\"\\0end"});
    EXPECT_EQ(r.out, std::to_string(expectedResult(bytes)) + "\n");

    r = tnSend({"copydata", "TApplication", "Tavenora", "1124", "q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0\n");

    // Exit codes: 1 when no window matches, 2 for a wrong command line or an unreadable payload
    // file, 3 when the window goes away during the send. The "die" case must stay last, because it
    // ends the child that the cases before it need.
    const struct {
        std::vector<std::string> args;
        int status;
    } failures[] = {
        {{"find", "NoSuchClass", "-"}, 1},
        {{"find", "TFormMain", "Other caption", "--wait", "20"}, 1},
        {{"post", "NoSuchClass", "-", "16"}, 1},
        {{"copydata", "NoSuchClass", "-", "0", "x"}, 1},
        {{}, 2},
        {{"find", "TFormMain"}, 2},
        {{"jump", "TFormMain", "-"}, 2},
        {{"post", "TFormMain", "-", "twelve"}, 2},
        {{"post", "TFormMain", "-", "16", "--wait", "5"}, 2},
        {{"copydata", "TFormMain", "-", "0", "bad \\q escape"}, 2},
        {{"copydata", "TFormMain", "-", "0", "--file", (dir / "missing").string()}, 2},
        {{"copydata", "TFormMain", "-", "666", "die"}, 3},
    };
    for (const auto& f : failures) {
        std::string joined;
        for (const auto& a : f.args)
            joined += a + " ";
        EXPECT_EQ(tnSend(f.args).status, f.status) << joined;
    }
}

TEST_F(WinBusE2e, AStoppedProcessIsSilentNotStale) {
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([&] { return allThreadsStopped(child.pid()); }));
    // A stopped process keeps its sockets open, so it gives no answer but is not dead. Look-ups
    // treat it as absent for now and must leave its files, or it could not be found again after
    // SIGCONT.
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), 0u);  // no answer within the bound
    EXPECT_FALSE(IsWindowVisible(form));
    EXPECT_EQ(socketFilesOf(child.pid()).size(), 2u);  // but nothing was removed
    // Also needed by TearDown, whose WM_CLOSE only a running child can handle.
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), form);
}

TEST(WinBusOtherUser, RefusesCallsFromAnotherUser) {
    if (::geteuid() != 0 || FindProgram("setpriv").empty())
        GTEST_SKIP() << "needs root (to be another user than the window's) and setpriv";
    TempDir dir{"tn-winbus-user"};
    ::chmod(dir.path().c_str(), 0711);
    const fs::path home = dir / "nobody";
    fs::create_directory(home);
    // The child runs as user 65534 and has to create its log and its runtime folder in here.
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    SpawnOptions o;
    // Set for the child only. This process keeps its own bus folder, so the look-up functions
    // would not see the window and the socket is searched for by path below.
    o.env = {{"TAVENORA_HOME", home.string()}};
    Process child;
    ASSERT_TRUE(child.spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             TN_WINBUS_CHILD, (home / "child.log").string()},
                            o));
    ASSERT_EQ(tn::testkit::waitForLine(home / "child.log"), "ready\n");

    // Root may open the socket file, but the listener hangs up without a word.
    fs::path socket;
    for (const auto& e : fs::directory_iterator(home / "runtime" / "tavenora" / "winbus")) {
        if (e.path().filename().string().starts_with("tformmain."))
            socket = e.path();
    }
    ASSERT_FALSE(socket.empty());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because strcpy also writes the closing zero into the fixed array.
    ASSERT_LT(socket.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string info = "TNWB";
    info += std::string("\x01\x00\x01\x00", 4);  // version 1, op INFO
    // Completes a well-formed request of 4 + 4 + 32 = 40 bytes, so that a refusal is due to the
    // caller's user and not to a malformed message.
    info.append(32, '\0');
    ::send(fd.get(), info.data(), info.size(), MSG_NOSIGNAL);  // may already be refused
    char reply[64];
    // 0 is an orderly hang-up and -1 a reset; either one means that no byte of an answer came.
    EXPECT_LE(::recv(fd.get(), reply, sizeof reply, 0), 0);
    // The child must still be running after the refusal: it ends by this signal, 128 + 15 = 143,
    // and not by itself.
    EXPECT_EQ(child.terminate(10000), 128 + SIGTERM);
}
