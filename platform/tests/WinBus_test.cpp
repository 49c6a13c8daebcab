// The window bus inside one process: look-ups, the UI-thread rules, closing, and clients
// that misbehave. The cross-process cases are in WinBus_e2e_test.cpp.
#include "platform/WinBus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/UniqueFd.h"
#include "tools/testkit/TestKit.h"

using namespace tn::platform;
using tn::testkit::ScopedEnv;
using tn::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// Upper bound in milliseconds for the waits in these tests. A passing run stops waiting as soon as
// its condition holds, so the size costs time only when something fails.
constexpr uint32_t kGenerousMs = 30000;

// The socket file of a window.
fs::path socketOf(HWND hwnd) {
    // A dot, 16 hex digits and the terminating zero need 18 bytes. The handle 0xaa gives
    // ".00000000000000aa", the form that also ends the stale file name used further down.
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(hwnd));
    for (const auto& e : fs::directory_iterator(WinBusFolder())) {
        if (e.path().filename().string().ends_with(suffix))
            return e.path();
    }
    // No socket file for this handle. An empty path is a result the caller has to check.
    return {};
}

// Connects without the bus's client functions, so a test can send malformed bytes or none at all.
// The result is an empty descriptor when the path does not fit or nobody accepts.
UniqueFd connectRaw(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    // A path exactly as long as sun_path is refused too, because the zeroed byte after the text
    // has to remain as terminator.
    if (p.size() >= sizeof addr.sun_path)
        return {};
    std::memcpy(addr.sun_path, p.data(), p.size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return {};
    return fd;
}

// Builds a 40-byte request header: 4 bytes of magic, 2 version, 2 op, 4 message, 4 payload length
// and 24 zeros. Numbers go out lowest byte first, so version 1 becomes 01 00. The magic must have
// at least four characters.
std::string header(const char* magic, uint16_t version, uint16_t op, uint32_t length) {
    std::string h(magic, 4);
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h += char((v >> (8 * i)) & 0xFF);
    };
    put(version, 2);
    put(op, 2);
    put(WM_COPYDATA, 4);
    put(length, 4);
    h.append(24, '\0');  // wParam, lParam, dwData
    return h;
}

// True when the listener closed the connection (end of stream) within the bound.
bool closedByListener(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, int(kGenerousMs)) != 1)
        return false;
    char c;
    // Only an orderly close makes recv return 0. A byte of reply gives 1 and an error gives -1,
    // and both count as not closed.
    return ::recv(fd, &c, 1, 0) == 0;
}

// Gives each test its own runtime folder through the environment and a dispatcher whose UI thread
// is the test's thread. Handlers for calls from other threads run only while that thread pumps.
class WinBusTest : public ::testing::Test {
protected:
    // Runs fn on a worker while this (the UI) thread pumps, and returns its result.
    template <typename Fn>
    auto onWorker(Fn fn) -> decltype(fn()) {
        // The result is default-constructed first and assigned by the worker, so fn must return a
        // default-constructible, assignable type and not void.
        decltype(fn()) result{};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            result = fn();
            ui.notify([&] { done = true; });
        });
        // A timeout is recorded without leaving the function, since destroying a thread that was
        // not joined would terminate the program. The join also makes the worker's write to result
        // visible here.
        EXPECT_TRUE(ui.pumpUntil([&] { return done.load(); }, kGenerousMs));
        worker.join();
        return result;
    }

    // Declaration order matters: home reads dir.path() while it is being initialized, so dir has
    // to come first.
    TempDir dir{"tn-winbus"};
    ScopedEnv home{"TAVENORA_HOME", dir.path().string()};
    UiDispatcher ui;
};

// Handler for windows whose messages do not matter to the test.
LRESULT ignore(const BusMessage&) {
    return 0;
}

}  // namespace

TEST_F(WinBusTest, FindWindowMatchesClassAndCaptionLikeTheSystem) {
    BusWindow main("TFormMain", "Tavenora", ignore, ui);
    BusWindow app("TApplication", "Tavenora", ignore, ui);
    BusWindow player("lumeo", "Lumeo 1.0", ignore, ui);
    // CP949: the same lead byte with trail bytes 'A' and 'a' are two different characters.
    BusWindow korean("Korean", "\x81\x41", ignore, ui);
    ASSERT_NE(main.hwnd(), 0u);

    // A missing caption matches any caption, and an expected 0 means no window. "TForm" is only a
    // prefix of an existing class name, so it must find nothing.
    const struct {
        const char* className;
        std::optional<std::string_view> caption;
        HWND expected;
    } cases[] = {
        {"TFormMain", "Tavenora", main.hwnd()},
        {"tformmain", "TAVENORA", main.hwnd()},
        {"TFormMain", std::nullopt, main.hwnd()},
        {"TFormMain", "Other", 0},
        {"TForm", std::nullopt, 0},
        {"TApplication", "Tavenora", app.hwnd()},
        {"LUMEO", std::nullopt, player.hwnd()},
        {"lumeo", "lumeo 1.0", player.hwnd()},
        {"Korean", "\x81\x41", korean.hwnd()},
        {"Korean", "\x81\x61", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindWindow(c.className, c.caption), c.expected)
            << c.className << " / " << c.caption.value_or("(any)");
    }
    // The third argument leaves out windows of the calling process. All windows here belong to it,
    // so nothing remains to be found.
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora", true), 0u);  // our own process

    // The second copy's trick: a changed caption no longer matches the old one.
    app.setCaption("_Tavenora");
    EXPECT_EQ(FindWindow("TApplication", "Tavenora"), 0u);
    EXPECT_EQ(FindWindow("TApplication", "_tavenora"), app.hwnd());

    const auto info = GetWindowInfo(korean.hwnd());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->className, "Korean");
    EXPECT_EQ(info->caption, "\x81\x41");
    EXPECT_EQ(info->pid, ::getpid());
    EXPECT_FALSE(info->visible);

    // The newest of several matches wins, until it closes.
    {
        // Has the same class and caption as main. The end of the block destroys it, after which
        // the look-up must fall back to main.
        BusWindow newer("TFormMain", "Tavenora", ignore, ui);
        EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), newer.hwnd());
    }
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), main.hwnd());
}

TEST_F(WinBusTest, AnswersLookUpsAndQueuesPostsWithoutTheUiThread) {
    BusWindow main("TFormMain", "Tavenora", ignore, ui);
    // This thread is the window's UI thread and never pumps here.
    EXPECT_TRUE(IsWindow(main.hwnd()));
    EXPECT_FALSE(IsWindowVisible(main.hwnd()));
    main.setVisible(true);
    EXPECT_TRUE(IsWindowVisible(main.hwnd()));
    EXPECT_TRUE(PostMessage(main.hwnd(), WM_SHOWMAIN, 1));
    // The post was accepted but its handler has not run, because nothing has pumped the queue.
    EXPECT_EQ(ui.pending(), 1u);
    EXPECT_FALSE(IsWindow(main.hwnd() + 1));
    EXPECT_FALSE(PostMessage(0, WM_CLOSE));
}

TEST_F(WinBusTest, HandlersRunOnTheUiThreadInTheOrderMade) {
    std::vector<std::string> seen;
    bool offUiThread = false;
    // Records each call as kind, number and data. Message 99 throws after being recorded, so it
    // still shows up in the list.
    BusWindow main("TFormMain", "Tavenora", [&](const BusMessage& m) -> LRESULT {
        offUiThread = offUiThread || !ui.isUiThread();
        seen.push_back((m.sent ? "send " : "post ") + std::to_string(m.msg) + " " +
                       std::string(m.data));
        if (m.msg == 99)
            throw std::runtime_error("handler failed");
        return LRESULT(m.wParam) * 2 + LRESULT(m.dwData);
    }, ui);
    const HWND h = main.hwnd();

    // From its own UI thread a send runs at once, with nothing pumped.
    SendResult how;
    // The handler computes 5 * 2 + 100 = 110.
    EXPECT_EQ(SendCopyData(h, 5, 100, "COMMAND=jump\nPARAM=x\n", &how), 110);
    EXPECT_EQ(how, SendResult::Done);
    EXPECT_EQ(seen, std::vector<std::string>{"send 74 COMMAND=jump\nPARAM=x\n"});
    seen.clear();

    // From another thread everything is queued, in the order made.
    const LRESULT last = onWorker([&] {
        // Sends from the worker block until the pumping UI thread has run the handler, while posts
        // return at once. When the final send returns, the earlier messages have therefore been
        // handled and seen is complete.
        EXPECT_TRUE(PostMessage(h, 1));
        EXPECT_EQ(SendMessage(h, 2, 21), 42);
        EXPECT_TRUE(PostMessage(h, 3));
        SendResult thrown;
        EXPECT_EQ(SendMessage(h, 99, 7, 0, &thrown), 0);  // a throwing handler answers 0
        EXPECT_EQ(thrown, SendResult::Done);
        // Three zero bytes as payload show that data is carried by length and not as a C string.
        // The answer is 0 * 2 + 1124.
        return SendCopyData(h, 0, 1124, std::string(3, '\0'));
    });
    EXPECT_EQ(last, 1124);
    // Messages without data keep the trailing space. The last entry needs its explicit length, 8
    // characters plus 3 zeros, because the string would otherwise end at the first zero.
    EXPECT_EQ(seen, (std::vector<std::string>{"post 1 ", "send 2 ", "post 3 ", "send 99 ",
                                              std::string("send 74 \0\0\0", 11)}));
    EXPECT_FALSE(offUiThread);
}

TEST_F(WinBusTest, ClosingEndsWaitingSendsAndRemovesTheFile) {
    bool ran = false;
    // Held by pointer so that the test can close the window while a send is waiting.
    auto main = std::make_unique<BusWindow>("TFormMain", "Tavenora", [&](const BusMessage&) {
        ran = true;
        return LRESULT(1);
    }, ui);
    const HWND h = main->hwnd();
    const fs::path file = socketOf(h);
    ASSERT_FALSE(file.empty());

    SendResult how = SendResult::Done;
    // A plain thread instead of onWorker, which would pump and thereby run the queued send before
    // the window closes.
    std::thread sender([&] { SendCopyData(h, 0, 100, "COMMAND=login\nPARAM=k\n", &how); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    // Polls the queue length without pumping, until the send has arrived but not run.
    while (ui.pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ui.pending(), 1u);
    main.reset();  // before the queued send ran
    sender.join();
    EXPECT_EQ(how, SendResult::WindowGone);
    // Whatever the closed window left in the queue must not reach its handler, even when pumped
    // now.
    ui.pump();
    EXPECT_FALSE(ran);

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(FindWindow("TFormMain"), 0u);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_CLOSE));
    EXPECT_EQ(SendMessage(h, WM_CLOSE, 0, 0, &how), 0);
    // WindowGone is for a send that was already waiting when the window closed. NoWindow is for
    // one whose handle has no window to begin with.
    EXPECT_EQ(how, SendResult::NoWindow);
}

TEST_F(WinBusTest, SilentGarbageAndOversizedClientsBlockNobody) {
    size_t received = 0;
    BusWindow main("TFormMain", "Tavenora", [&](const BusMessage& m) {
        received = m.data.size();
        return LRESULT(7);
    }, ui);
    const fs::path file = socketOf(main.hwnd());

    // These two connections stay open for the whole test: one sends nothing, the other stops after
    // 20 of the 40 header bytes. Serving the others must not wait for either.
    UniqueFd silent = connectRaw(file);
    UniqueFd partial = connectRaw(file);
    ASSERT_TRUE(silent && partial);
    const std::string half = header("TNWB", 1, 3, 10).substr(0, 20);
    ASSERT_EQ(::send(partial.get(), half.data(), half.size(), MSG_NOSIGNAL), 20);

    // Apart from the garbage, each row spoils one field of an otherwise acceptable header. The
    // oversized row announces 16777217 bytes, one more than the 16 MiB limit.
    const struct {
        const char* what;
        std::string bytes;
    } rejected[] = {
        {"garbage", std::string(40, 'x')},
        {"wrong magic", header("TNWX", 1, 3, 0)},
        {"wrong version", header("TNWB", 2, 3, 0)},
        {"oversized", header("TNWB", 1, 3, (16u << 20) + 1)},
        {"unknown op", header("TNWB", 1, 9, 0)},
        {"INFO with a payload", header("TNWB", 1, 1, 5)},
    };
    for (const auto& r : rejected) {
        UniqueFd fd = connectRaw(file);
        ASSERT_EQ(::send(fd.get(), r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL),
                  ssize_t(r.bytes.size()));
        EXPECT_TRUE(closedByListener(fd.get())) << r.what;
    }

    // Meanwhile the window is found and served; the largest payload passes, a larger one is
    // refused before it is sent.
    EXPECT_EQ(FindWindow("TFormMain"), main.hwnd());
    const std::string largest(16u << 20, 'p');
    // Sent from a worker, so the full payload takes the queued path instead of the direct call
    // made on the UI thread.
    EXPECT_EQ(onWorker([&] { return SendCopyData(main.hwnd(), 0, 1, largest); }), 7);
    EXPECT_EQ(received, largest.size());
    SendResult how;
    EXPECT_EQ(SendCopyData(main.hwnd(), 0, 1, largest + "p", &how), 0);
    EXPECT_EQ(how, SendResult::NoWindow);
}

TEST_F(WinBusTest, AFileNobodyListensOnIsRemovedAsStale) {
    BusWindow main("TFormMain", "Tavenora", ignore, ui);
    // What a process ended by _exit leaves: a socket file without a listener.
    const fs::path stale = WinBusFolder() / "tformmain.1.00000000000000aa";
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, stale.c_str());
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        // Binding creates the file, and closing the descriptor does not remove it. Without a
        // listen call a later connect is refused, which marks the file as stale.
        ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    ASSERT_TRUE(fs::exists(stale));
    // The look-up itself does the cleaning: it passes over the dead file of the same class, finds
    // the live window and removes the leftover.
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), main.hwnd());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(socketOf(main.hwnd())));
}

TEST_F(WinBusTest, WorksWithARuntimeFolderPastTheSocketPathLimit) {
    // The 120 letters alone exceed the 108 bytes Linux has for a socket path.
    const fs::path longHome = dir.path() / std::string(120, 'h');
    ScopedEnv longer("TAVENORA_HOME", longHome.string());
    BusWindow main("TFormMain", "Tavenora", [](const BusMessage& m) {
        return LRESULT(m.data.size());
    }, ui);
    ASSERT_NE(main.hwnd(), 0u) << std::strerror(main.lastError());
    // Guards the test's own premise: the path really is past the limit. connectRaw would give up
    // on it, so the checks below use the bus's functions.
    EXPECT_GT(socketOf(main.hwnd()).string().size(), sizeof(sockaddr_un::sun_path));
    EXPECT_EQ(FindWindow("TFormMain", "Tavenora"), main.hwnd());
    EXPECT_EQ(onWorker([&] { return SendCopyData(main.hwnd(), 0, 0, "12345"); }), 5);
}
