// End to end: devservice, alice and bob (tn-peer) logged in, then the program `tavenora` as
// carol on 127.0.N.4 (offscreen), reached over the window bus as the starter reaches it.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "devservice/DevService.h"
#include "devservice/tests/RawHttp.h"
#include "platform/Net.h"
#include "platform/WinBus.h"
#include "shell/AnsiText.h"
#include "shell/Utility.h"
#include "tools/testkit/PeerNetwork.h"
#include "tools/testkit/TestKit.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

std::string CarolAddress() { return testing::PeerAddress(2); }

// Waits for a condition another process makes true, at most timeoutMs.
bool eventually(const std::function<bool()>& done, int timeoutMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class E2eMainWindow : public ::testing::Test {
protected:
    void SetUp() override { InitTextScrambler(); }

    std::vector<std::string> requests() const { return net.requestTargets(); }
    // How many targets hold every one of the parts.
    size_t count(std::initializer_list<std::string> parts) const {
        size_t n = 0;
        for (const auto& t : requests()) {
            bool all = true;
            for (const auto& part : parts) all = all && t.find(part) != std::string::npos;
            n += all;
        }
        return n;
    }
    // The program's environment: the network's service and ports, carol's address, offscreen.
    std::vector<std::string> programEnv(const fs::path& programHome, const std::string& httpPort) const {
        return {"TAVENORA_SERVICE_HOST=127.0.0.1",
                "TAVENORA_HTTP_PORT=" + httpPort,
                std::string("TAVENORA_BIND_ADDRESS=") + CarolAddress(),
                "TAVENORA_UDP_PORT=" + std::to_string(net.udpPort),
                "TAVENORA_TCP_PORT=" + std::to_string(net.tcpPort),
                "QT_QPA_PLATFORM=offscreen",
                "TAVENORA_HOME=" + programHome.string(),
                "TAVENORA_PROMPT_LOG=" + (programHome / "prompts.log").string(),
                "TAVENORA_PROMPT_ANSWERS="};
    }
    // Runs tn-send with the program's bus; its exit status.
    std::optional<int> send(const fs::path& programHome, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TN_SEND_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess tool;
        if (!tool.start(argv, {"TAVENORA_HOME=" + programHome.string()})) return std::nullopt;
        return tool.wait(60000);
    }
    // Whether a tn-peer lists carol (by address, with her nick as the service gave it).
    static bool listsCarol(ChildProcess& peer) {
        if (!peer.send("peers")) return false;
        const auto reply = peer.reply();
        if (!reply) return false;
        for (const auto& line : *reply)
            if (line.find(std::string(" ") + CarolAddress() + " ") != std::string::npos && line.ends_with(" 캐롤"))
                return true;
        return false;
    }

    testkit::TempDir home{"e2e-main"};
    testing::PeerNetwork net;
};

TEST_F(E2eMainWindow, TheProgramLogsInGreetsAndAnswersTheStarter) {
    ASSERT_TRUE(net.startService({"--nick", "alice=Alice", "--nick", "bob=Bob", "--nick", "carol=캐롤"}));
    ASSERT_TRUE(net.startPeer(0, home / "peers"));
    ASSERT_TRUE(net.startPeer(1, home / "peers"));
    const fs::path carolHome = home / "carol";
    const std::string token = devservice::DevService::MintToken("carol");
    const size_t earlier = requests().size();
    ChildProcess carol;
    ASSERT_TRUE(carol.start({TAVENORA_EXE, token}, programEnv(carolHome, net.httpPort)));

    EXPECT_EQ(send(carolHome, {"visible", "TFormMain", "Tavenora", "--wait", "20000"}), 0);
    // The window shows first; then configuration, account, locker, and "in" at the gate.
    ASSERT_TRUE(eventually([&] { return count({"uid=" + token + "&", "com=in"}) == 1; }));
    const auto all = requests();
    const std::vector<std::string> seen(all.begin() + std::ptrdiff_t(earlier), all.end());
    auto position = [&](const std::string& part) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].find(part) != std::string::npos) return int(i);
        return -1;
    };
    const int config = position("/tavenora6.conf"), account = position(devservice::kUtilityPath),
              locker = position("/Gate/BrelioUpDown.php"), in = position("uid=" + token + "&");
    ASSERT_TRUE(config >= 0 && account >= 0 && locker >= 0 && in >= 0);
    EXPECT_LT(config, account);
    EXPECT_LT(account, locker);
    EXPECT_LT(locker, in);
    EXPECT_NE(seen[size_t(in)].find("com=in"), std::string::npos);

    // Carol greets the gate's peers: they list her without asking the gate again, her nick as
    // the service gave it in CP949.
    for (auto& peer : net.peers) EXPECT_TRUE(eventually([&] { return listsCarol(*peer); }, 10000));
    EXPECT_EQ(count({"com=alive"}), 0u);

    // A second copy ends at once, unseen by the service.
    ChildProcess second;
    ASSERT_TRUE(second.start({TAVENORA_EXE, token}, programEnv(carolHome, net.httpPort)));
    EXPECT_EQ(second.wait(30000), 0);
    EXPECT_EQ(count({"/tavenora6.conf"}), 3u);  // alice's, bob's and carol's

    // The starter's messages, in the order they are made.
    testkit::ScopedEnv bus("TAVENORA_HOME", carolHome.string());
    const platform::HWND main = platform::FindWindow("TFormMain", "Tavenora");
    ASSERT_NE(main, 0u);
    auto settle = [&] { return platform::SendMessage(main, platform::WM_QUERYENDSESSION); };
    // Offscreen there is no tray: the close command minimises the window, which stays visible
    // (as a minimised window is on the task bar), and WM_SHOWMAIN brings it back.
    ASSERT_TRUE(platform::PostMessage(main, platform::WM_SYSCOMMAND, platform::SC_CLOSE));
    EXPECT_EQ(settle(), 1);
    EXPECT_TRUE(platform::IsWindowVisible(main));
    ASSERT_TRUE(platform::PostMessage(main, platform::WM_SHOWMAIN, 0));
    settle();
    ASSERT_TRUE(platform::PostMessage(main, platform::WM_SHOWMAIN, 1));
    settle();
    EXPECT_TRUE(platform::IsWindowVisible(main));

    // "refresh": the account request is made before the sender gets its answer.
    const size_t accounts = count({devservice::kUtilityPath, "id=carol"});
    EXPECT_EQ(send(carolHome, {"copydata", "TFormMain", "Tavenora", "100", "COMMAND=refresh\\nPARAM=" + token + "\\n", "--nul"}), 0);
    EXPECT_EQ(count({devservice::kUtilityPath, "id=carol"}), accounts + 1);

    // Another dwData is ignored; "album" asks for the album list with "|" turned into ",".
    EXPECT_EQ(platform::SendCopyData(main, 0, 99, "COMMAND=album\nPARAM=ignored\n"), 0);
    platform::SendCopyData(main, 0, 100, "COMMAND=album\nPARAM=x|y\n");
    std::string album;
    ASSERT_TRUE(eventually([&] {
        for (const auto& t : requests()) {
            const size_t val = t.find("queryid=5&val=");
            if (val != std::string::npos) album = UnscrambleText(PercentDecode(t.substr(val + 14)));
        }
        return !album.empty();
    }));
    EXPECT_TRUE(album.ends_with("|x,y")) << album;
    EXPECT_EQ(count({"queryid=5"}), 1u);  // the ignored one never became a job

    // "login" as dave: a new log-in without a log-out.
    const std::string dave = devservice::DevService::MintToken("dave");
    platform::SendCopyData(main, 0, 100, "COMMAND=login\nPARAM=" + dave + "\n");
    EXPECT_EQ(count({"uid=" + dave + "&", "com=in"}), 1u);
    EXPECT_EQ(count({"com=out"}), 0u);
    EXPECT_NE(devservice::testing::Get("127.0.0.1", net.servicePort(), "/devservice/peers").body.find("dave "),
              std::string::npos);

    // Its web engine's helpers run beside it, so the look after the quit has something to miss.
    const std::vector<std::string> running = testkit::processesWithEnv("TAVENORA_HOME=" + carolHome.string());
    EXPECT_TRUE(std::any_of(running.begin(), running.end(), [](const std::string& process) {
        return process.find("QtWebEngineProcess") != std::string::npos;
    }));
    // SIGTERM: log-out, usage report, settings written, exit 0.
    ASSERT_TRUE(carol.signal(SIGTERM));
    EXPECT_EQ(carol.wait(30000), 0);
    // Nothing of it runs on: the web engine's helpers, which hold our output too, ended with it.
    EXPECT_EQ(testkit::processesWithEnv("TAVENORA_HOME=" + carolHome.string()), std::vector<std::string>{});
    EXPECT_EQ(count({"uid=" + dave + "&", "com=out"}), 1u);
    const std::string usage = devservice::testing::Get("127.0.0.1", net.servicePort(), "/devservice/usage").body;
    EXPECT_NE(usage.find("tavenora|dave|"), std::string::npos) << usage;
    std::string hive;
    for (const auto& entry : fs::directory_iterator(carolHome / "registry")) hive += testkit::readFile(entry.path());
    for (const char* name : {"\"LEFT\"=", "\"MAXDOWNLOAD\"=", "\"DIRSAVE\"=", "\"SKIN\"=\"DEFAULT\"", "\"SHOWHINT\"=dword:00000000"})
        EXPECT_NE(hive.find(name), std::string::npos) << name;
    EXPECT_FALSE(platform::IsWindow(main));
}

TEST_F(E2eMainWindow, AnUnreachableServiceIsToldAndTheProgramEnds) {
    platform::TcpSocket closed;
    ASSERT_TRUE(closed.bind(*platform::parseIPv4("127.0.0.1"), 0));
    const std::string port = std::to_string(closed.localPort());
    closed.close();
    const fs::path programHome = home / "down";
    ChildProcess program;
    ASSERT_TRUE(program.start({TAVENORA_EXE, devservice::DevService::MintToken("carol")}, programEnv(programHome, port)));
    EXPECT_EQ(program.wait(60000), 0);
    EXPECT_NE(testkit::readFile(programHome / "prompts.log").find("\t서버 접속 불가"), std::string::npos);
    // No token, or the uninstall's and the setup's registration switch: nothing at all (no
    // session, so no second "unreachable" prompt).
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {TAVENORA_EXE}, {TAVENORA_EXE, "-UnregServer"}, {TAVENORA_EXE, "/REGSERVER"}}) {
        ChildProcess other;
        ASSERT_TRUE(other.start(line, programEnv(programHome, port)));
        EXPECT_EQ(other.wait(30000), 0) << line.back();
    }
    const std::string prompts = testkit::readFile(programHome / "prompts.log");
    EXPECT_EQ(prompts.find("\t서버 접속 불가"), prompts.rfind("\t서버 접속 불가")) << prompts;
}

}  // namespace
}  // namespace tn
