/*
 * Checks the MTP header parser on texts, then a running server over loopback TCP. In the fixture
 * server and clients share one thread: the server acts when the loop is turned, mainly by
 * pumpUntil, which also lets the clients collect their bytes, so a test sends, pumps until a
 * condition holds and then compares. SetUp makes three sibling folders: shared is listed in the
 * library, web is the web root and outside is neither, so its files must be refused. Tests about
 * time put their own counter behind the tick source and call onTimer by hand.
 */
#include "sharing/MtpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/EventLoop.h"
#include "platform/Net.h"
#include "sharing/CMP3Database.h"
#include "tools/testkit/TestKit.h"

using namespace tn::sharing;
using tn::testkit::TempDir;
using tn::testkit::writeFile;

namespace {

// ---- parsing -------------------------------------------------------------------------------

struct ParseCase {
    const char* text;
    // 0 stands for a command that was not recognised. A refused value gives 1 with kind
    // kMtpUnknown and replyCode -1, so the result alone does not tell that a request is usable.
    int result;
    int kind;
    int replyCode;
    const char* user;
    const char* path;
    const char* fileId;
    long long position;
    long long fileSize;
};

TEST(MtpParse, RequestsAndReplies) {
    // The lengths lie on the limits: 32 characters pass for a user and 33 do not, 260 pass for a
    // file name and 261 do not. The web path of 261 characters counts its leading slash.
    const std::string u32(32, 'u'), u33(33, 'u'), n260(260, 'n'), n261(261, 'n'), i33(33, 'f');
    const std::string longUser = "GETMP3\r\nUsername: " + u33 + "\r\n\r\n";
    const std::string longName = "GETMP3\r\nFilename: " + n261 + "\r\n\r\n";
    const std::string longId = "GETLIBRARY\r\nFileID: " + i33 + "\r\n\r\n";
    // A value that is too long is refused even under an unknown command: this text gives 1 with
    // -1, while a plain HELLO gives 0 with 0.
    const std::string unknownLong = "HELLO\r\nUsername: " + u33 + "\r\n\r\n";
    const std::string okUser = "GETMP3\r\nUsername: " + u32 + "\r\nFilename: " + n260 + "\r\n\r\n";
    const std::string longWeb = "GET /" + n260 + " HTTP/1.0\r\n\r\n";
    const ParseCase cases[] = {
        {"GETMP3\r\nFilename: C:\\m\\a b.mp3\r\nPosition: 1000\r\nUsername: kim\r\n\r\n", 1, kMtpFile, 0, "kim",
         "C:\\m\\a b.mp3", "", 1000, 0},
        // Names are case-sensitive, values keep their blanks, unknown lines are skipped.
        {"GETCACHEFILE\r\nusername: x\r\nUsername:  two  \r\nX-Other: 1\r\nFileID: abc\r\n\r\n", 1, kMtpFile, 0,
         " two  ", "", "abc", 0, 0},
        {"GETLIBRARY\r\n\r\n", 1, kMtpLibrary, 0, "", "", "", 0, 0},
        {"GETLIBRARY\r\nPosition: 7\r\n\r\n", 1, kMtpLibrary, 0, "", "", "", 7, 0},
        {"GETLIBRARYNOW\r\nPosition: 7\r\n\r\n", 1, kMtpLibraryNow, 0, "", "", "", 0, 0},
        {"DONE\r\n\r\n", 1, kMtpDone, 0, "", "", "", 0, 0},
        {"getmp3\r\n\r\n", 0, kMtpUnknown, 0, "", "", "", 0, 0},
        {"GET /a/b.mp3 HTTP/1.0\r\n\r\n", 1, kMtpWeb, 0, "", "/a/b.mp3", "", 0, 0},
        {"GET / HTTP/1.0\r\n\r\n", 1, kMtpWeb, 0, "", "/", "", 0, 0},
        {"GET /x\r\n\r\n", 1, kMtpWeb, 0, "", "", "", 0, 0},  // too short to hold a path
        {"MTP 1.0 000 OK\r\nFilesize: 5000\r\nPosition: 10\r\n\r\nDATA", 1, kMtpReply, 0, "", "", "", 10, 5000},
        {"MTP 1.0 101 MaxConPerUser\r\n\r\n", 1, kMtpReply, 101, "", "", "", 0, 0},
        {"MTP 1.0 102 FileNotFound\r\n\r\n", 1, kMtpReply, 102, "", "", "", 0, 0},
        {"MTP 1.0 000 OK\r\nFilesize: 99999999999999999999\r\n\r\n", 1, kMtpReply, 0, "", "", "", 0, LLONG_MAX},
        {longUser.c_str(), 1, kMtpUnknown, -1, "", "", "", 0, 0},
        {longName.c_str(), 1, kMtpUnknown, -1, "", "", "", 0, 0},
        {longId.c_str(), 1, kMtpUnknown, -1, "", "", "", 0, 0},
        {unknownLong.c_str(), 1, kMtpUnknown, -1, "", "", "", 0, 0},
        {okUser.c_str(), 1, kMtpFile, 0, u32.c_str(), n260.c_str(), "", 0, 0},
        {"GETMP3\r\nPosition: -1\r\n\r\n", 1, kMtpUnknown, -1, "", "", "", 0, 0},
        {longWeb.c_str(), 1, kMtpUnknown, -1, "", "", "", 0, 0},
        {"HELLO\r\n\r\n", 0, kMtpUnknown, 0, "", "", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text).substr(0, 60));
        // A new connection for each case, so a field that the text does not set must show its
        // default.
        MtpConnection conn;
        EXPECT_EQ(mtp_parse_header(conn, c.text), c.result);
        EXPECT_EQ(conn.kind, c.kind);
        EXPECT_EQ(conn.replyCode, c.replyCode);
        EXPECT_EQ(conn.user, c.user);
        EXPECT_EQ(conn.path, c.path);
        EXPECT_EQ(conn.fileId, c.fileId);
        EXPECT_EQ(conn.position, c.position);
        EXPECT_EQ(conn.fileSize, c.fileSize);
    }
}

TEST(MtpParse, HeaderLengthLocatesTheFirstFileByte) {
    MtpConnection conn;
    const std::string text = "MTP 1.0 000 OK\r\nFilesize: 4\r\nPosition: 0\r\n\r\nabcd";
    mtp_parse_header(conn, text);
    // headerLength counts up to and including the blank line, so it is the index of the first data
    // byte in the same buffer.
    EXPECT_EQ(text.substr(conn.headerLength), "abcd");
    // The blank line is missing here. The same connection is parsed again, so the length from the
    // first text has to be reset to 0.
    mtp_parse_header(conn, "MTP 1.0 000 OK\r\nFilesize: 4");
    EXPECT_EQ(conn.headerLength, 0u);
}

TEST(MtpParse, ReplyAndRequestBytes) {
    // Filesize is the size of the whole file and not of the rest: from position 1000 of 5000, 4000
    // bytes follow.
    EXPECT_EQ(MtpOkHeader(5000, 1000), "MTP 1.0 000 OK\r\nFilesize: 5000\r\nPosition: 1000\r\n\r\n");
    EXPECT_EQ(MtpFileRequest("C:\\m\\a.mp3", 0, "kim"),
              "GETMP3\r\nFilename: C:\\m\\a.mp3\r\nPosition: 0\r\nUsername: kim\r\n\r\n");
}

// ---- the server on loopback ----------------------------------------------------------------

class Recorder : public MtpEvents {
public:
    std::vector<std::string> started, closing, openFailed, logs;
    std::function<void(MtpConnection&)> onStarted;
    void mtpStreamStarted(MtpConnection& c) override {
        started.push_back(c.path);
        if (onStarted) onStarted(c);
    }
    void mtpOpenFailed(const std::string& path) override { openFailed.push_back(path); }
    void mtpClosing(MtpConnection& c) override { closing.push_back(c.path); }
    void mtpLog(const std::string& line) override { logs.push_back(line); }
};

struct Client {
    int fd = -1;
    std::string got;
    bool closed = false;
    // While false, poll leaves the bytes in the socket buffers, so they fill up and the server's
    // writes stop.
    bool reading = true;

    explicit Client(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake through the listen queue, so this blocking connect
        // returns before the server has accepted. That is why one thread is enough.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    }
    ~Client() { ::close(fd); }
    // A blocking send while the server stands still, so the request must fit into the socket
    // buffers. MSG_NOSIGNAL makes a closed peer an error here and not a SIGPIPE that ends the test
    // program.
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    void poll() {
        if (!reading || closed) return;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
            return;
        }
    }
};

class MtpServerTest : public ::testing::Test {
protected:
    TempDir dir{"mtp"};
    std::string shared, outside, web;
    tn::platform::PollEventLoop loop;
    CMP3Database library;
    Recorder events;
    // Declared after the loop, the library and the events whose addresses it is given, so it is
    // destroyed before them.
    MtpServer server;
    std::vector<std::unique_ptr<Client>> clients;

    void SetUp() override {
        shared = (dir / "shared").string() + "/";
        outside = (dir / "outside").string() + "/";
        web = (dir / "web").string();
        std::filesystem::create_directories(shared);
        std::filesystem::create_directories(outside);
        std::filesystem::create_directories(web + "/a");
        library.SetFolders(shared);
        MtpServiceParams p;
        p.loop = &loop;
        p.events = &events;
        // Port 0 lets the system pick a free port, which connectRaw then asks the server for.
        p.port = 0;
        p.bindAddress = "127.0.0.1";
        p.webRoot = web;
        ASSERT_TRUE(server.start(p));
        server.setLibraryDatabase(&library);
    }
    void TearDown() override {
        server.stop();
        // The tick sources set by tests refer to local variables of the test body, which are gone
        // by now, so no later test may find them still in place.
        tn::platform::resetTickSource();
    }

    static std::string pattern(size_t n) {
        std::string s(n, '\0');
        // i * 7 alone repeats after 256 bytes. The second term shifts that: byte 0 is 0, and byte
        // 256 is (1792 + 1) & 255 = 1, so data sent from an offset wrong by 256 does not match.
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
        return s;
    }
    Client* connectRaw() {
        // The client lives in a unique_ptr, so the returned pointer stays good when the vector
        // grows. The connection may still wait in the listen queue.
        clients.push_back(std::make_unique<Client>(server.port()));
        return clients.back().get();
    }
    Client* connect() {
        Client* c = connectRaw();
        // Let the server accept it, so that limits count it in connection order.
        const size_t before = server.connections().size();
        // Waits for one more connection than before, so it suits a server that accepts; tests of
        // refused or queued connections use connectRaw.
        pumpUntil([&] { return server.connections().size() > before; });
        return c;
    }
    bool pumpUntil(const std::function<bool()>& done) {
        // The limit uses the real clock, so a test that holds the tick source still cannot hang
        // here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            for (auto& c : clients) c->poll();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runOnce(10);
        }
    }
    // Sends a request and serves until the client has `bytes` bytes or was closed.
    Client* ask(const std::string& request, size_t bytes = SIZE_MAX) {
        // With the default size the wait ends when the server closes. For a reply after which the
        // connection stays open the size must be given, or the wait runs into the time limit.
        Client* c = connect();
        c->send(request);
        EXPECT_TRUE(pumpUntil([&] { return c->closed || c->got.size() >= bytes; }));
        return c;
    }
    // Serves until the server has taken every byte the client sent.
    void settle(long long sent) {
        // Closed connections drop out of the sum, so this fits requests that leave the connection
        // open.
        EXPECT_TRUE(pumpUntil([&] {
            long long total = 0;
            for (const auto& c : server.connections()) total += c->bytesReceived;
            return total >= sent;
        }));
        // The bytes may have been read in the last turn; a few more let the server act on them.
        for (int i = 0; i < 5; ++i) loop.runOnce(5);
    }
    // Tests that keep several uploads open pass different users, since a user may have one open
    // upload at a time.
    static std::string get(const std::string& path, long long position = 0, const std::string& user = "kim") {
        return MtpFileRequest(path, position, user);
    }
};

TEST_F(MtpServerTest, ServesFromThePositionAndKeepsTheConnectionOpen) {
    struct Case {
        size_t size;
        long long position;
        const char* name;
    } cases[] = {
        {5000, 1000, "a.mp3"},      // the header, then bytes 1000..4999
        {3 * 8192, 0, "b.MP3"},     // a multiple of the block size; any letter case
        {5000, 6000, "c.mp3"},      // past the end: the header and no bytes
        {0, 0, "empty.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = pattern(c.size);
        writeFile(shared + c.name, body);
        // Peers send "\" separators.
        std::string wire = shared + c.name;
        std::replace(wire.begin(), wire.end(), '/', '\\');
        const std::string header = MtpOkHeader(static_cast<long long>(c.size), c.position);
        const std::string expected =
            header + (c.position < (long long)c.size ? body.substr(static_cast<size_t>(c.position)) : "");
        auto client = ask(get(wire, c.position, c.name), expected.size());
        EXPECT_TRUE(client->got == expected) << client->got.size() << " of " << expected.size() << " bytes: " << client->got.substr(0, 60);
        EXPECT_FALSE(client->closed);
        const MtpConnection* conn = server.connections().back().get();
        // The position ends at the file's end, or stays where the request put it when that is
        // further: 5000 for a.mp3, but 6000 for c.mp3.
        EXPECT_EQ(conn->position, std::max<long long>(c.position, (long long)c.size));
        EXPECT_EQ(conn->kind, kMtpFile);
        EXPECT_EQ(events.started.back(), shared + c.name);
    }
    EXPECT_EQ(server.activeUploadCount(), 4);
}

TEST_F(MtpServerTest, RefusalsAndHostileRequests) {
    writeFile(shared + "song.mp3", "xyz");
    writeFile(shared + "notes.txt", "xyz");
    writeFile(outside + "secret.mp3", "secret");
    writeFile(web + "/secret.mp3", "web");
    std::filesystem::create_directories(shared + "dir.mp3");
    const std::string viaDots = shared + "..\\outside\\secret.mp3";
    const std::string viaDots2 = shared + "../outside/secret.mp3";
    struct Case {
        std::string request;
        std::string reply;  // what the client gets before the server closes
    } cases[] = {
        {get(shared + "notes.txt"), std::string(kMtpFileNotFound)},
        {get(shared + "missing.mp3"), std::string(kMtpFileNotFound)},
        {get(outside + "secret.mp3"), std::string(kMtpFileNotFound)},  // not a served folder
        {get(viaDots), std::string(kMtpFileNotFound)},
        {get(viaDots2), std::string(kMtpFileNotFound)},
        {get("secret.mp3"), std::string(kMtpFileNotFound)},             // relative
        {get("C:\\secret.mp3"), std::string(kMtpFileNotFound)},
        {get(shared + "dir.mp3"), std::string(kMtpFileNotFound)},        // a folder
        {get(shared + "notes.txt" + std::string("\0.mp3", 5)), std::string(kMtpFileNotFound)},
        {get(shared + "song.mp3", -1), std::string(kMtpUnknownCommand)},
        {get(shared + "song.mp3", 0, std::string(33, 'u')), std::string(kMtpUnknownCommand)},
        {"MTP 1.0 000 OK\r\n\r\n", std::string(kMtpUnknownCommand)},
        {"GETMP3\r\n\r\n", std::string(kMtpFileNotFound)},               // names nothing
        {"GETLIBRARY\r\n\r\n", std::string(kMtpFileNotFound)},           // no library file
        {"GETLIBRARYNOW\r\n\r\n", std::string(kMtpFileNotFound)},
        {"DONE\r\n\r\n", ""},
        {"GET /x\r\n\r\n", ""},                                          // too short
        {"GET /../outside/secret.mp3 HTTP/1.0\r\n\r\n", ""},
        {"GET /..\\outside\\secret.mp3 HTTP/1.0\r\n\r\n", ""},
        {"GET /C:/secret.mp3 HTTP/1.0\r\n\r\n", ""},
        {"GET /missing.mp3 HTTP/1.0\r\n\r\n", ""},
        {std::string("GET /secret.mp3\0.txt HTTP/1.0\r\n\r\n", 33), ""},
        {"GET / HTTP/1.0\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // No size is given, so each refusal has to end in a close. Refused MTP requests get an
        // error line first, refused web requests and DONE not a byte. In the cases with a null
        // byte the explicit length keeps that byte in the string, so the name has one ending by
        // its full length and another for a C call that stops at the null.
        auto client = ask(c.request);
        EXPECT_TRUE(client->closed);
        EXPECT_EQ(client->got, c.reply);
    }
    EXPECT_TRUE(server.connections().empty());
    EXPECT_EQ(events.openFailed.size(), 1u);  // the missing web file
}

TEST_F(MtpServerTest, WebFilesAreServedRawBelowTheRootAndClosed) {
    writeFile(web + "/a/b.mp3", "raw bytes");
    auto client = ask("GET /a/b.mp3 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(client->closed);
    EXPECT_EQ(client->got, "raw bytes");
    EXPECT_EQ(events.started, std::vector<std::string>{web + "/a/b.mp3"});
}

TEST_F(MtpServerTest, RequestSplitOverReadsAndPipelinedDone) {
    writeFile(shared + "song.mp3", "12345");
    const std::string request = get(shared + "song.mp3");
    auto client = connect();
    // Nine bytes are "GETMP3", the line end and the F of Filename, so the cut falls inside a
    // header line.
    client->send(request.substr(0, 9));
    settle(9);
    EXPECT_EQ(client->got, "");
    client->send(request.substr(9));
    const std::string expected = MtpOkHeader(5, 0) + "12345";
    Client* raw = client;
    ASSERT_TRUE(pumpUntil([&] { return raw->got.size() >= expected.size(); }));
    EXPECT_EQ(client->got, expected);
    // DONE arrives on the connection that has just served the file, and the closing event names
    // that file.
    client->send("DONE\r\n\r\n");
    ASSERT_TRUE(pumpUntil([&] { return raw->closed; }));
    EXPECT_EQ(events.closing, std::vector<std::string>{shared + "song.mp3"});
}

TEST_F(MtpServerTest, UnknownCommandGetsNoReplyAndIsSweptWhenIdle) {
    uint32_t now = 1000;
    // Set before connecting, so that the accept is stamped with 1000.
    tn::platform::setTickSource([&] { return now; });
    auto client = connect();
    client->send("HELLO\r\n\r\n");
    settle(9);
    EXPECT_EQ(client->got, "");
    EXPECT_FALSE(client->closed);
    now += kMtpIdleMs;  // exactly the limit: not yet
    server.onTimer();
    EXPECT_EQ(server.connections().size(), 1u);
    now += 1;
    server.onTimer();
    EXPECT_TRUE(server.connections().empty());
    Client* raw = client;
    EXPECT_TRUE(pumpUntil([&] { return raw->closed; }));
}

TEST_F(MtpServerTest, SweepCountsFromTheAcceptAcrossTheTickWrap) {
    uint32_t now = UINT32_MAX - 100;
    tn::platform::setTickSource([&] { return now; });
    connect();
    // The counter goes from 4294967195 past 0 to 4899. Unsigned subtraction still gives an age of
    // 5000 ms, which is within the limit; comparing plain tick values would go wrong here. After
    // 6000 more the age is 11000 ms and the silent client goes.
    now += 5000;  // wrapped
    server.onTimer();
    EXPECT_EQ(server.connections().size(), 1u);
    now += 6000;
    server.onTimer();
    EXPECT_TRUE(server.connections().empty());
}

TEST_F(MtpServerTest, HeaderThatNeverEndsIsCutOff) {
    auto client = connect();
    client->send("GETMP3\r\nUsername: ");
    // With the 18 bytes before it this makes 3,018, more than the server takes, and no line end
    // ever comes.
    const std::string filler(3000, 'x');
    // The server takes at most 2,047 bytes before it gives up on the request.
    ::send(client->fd, filler.data(), filler.size(), MSG_NOSIGNAL);
    Client* raw = client;
    EXPECT_TRUE(pumpUntil([&] { return raw->closed; }));
    EXPECT_EQ(client->got, "");
    EXPECT_TRUE(server.connections().empty());
}

TEST_F(MtpServerTest, UploadLimitsCountOpenFileRequests) {
    writeFile(shared + "s.mp3", "abc");
    const std::string okReply = MtpOkHeader(3, 0) + "abc";
    server.setMaxUploads(2);
    EXPECT_EQ(ask(get(shared + "s.mp3", 0, "a"), okReply.size())->got, okReply);
    auto b = ask(get(shared + "s.mp3", 0, ""), okReply.size());  // no user counts as ""
    EXPECT_EQ(b->got, okReply);
    // Both finished but still open: they count.
    auto c = ask(get(shared + "s.mp3", 0, "c"));
    EXPECT_EQ(c->got, kMtpMaxCon);
    // Raising the total leaves the limit per user as the one reason to refuse: "a" still has its
    // first connection open.
    server.setMaxUploads(5);
    auto d = ask(get(shared + "s.mp3", 0, "a"));
    EXPECT_EQ(d->got, kMtpMaxConPerUser);
    auto e = ask("GETMP3\r\nFilename: " + shared + "s.mp3\r\n\r\n");  // the empty user again
    EXPECT_EQ(e->got, kMtpMaxConPerUser);
    EXPECT_EQ(server.activeUploadCount(), 2);
    // Library requests have no limit.
    const std::string lib = dir.path().string() + "/MusicLibrary.tndb";
    writeFile(lib, "[MP3]\n");
    server.setLibraryFile(lib);
    // Two uploads are open already, more than this new limit, and the library is still served.
    server.setMaxUploads(1);
    auto f = ask("GETLIBRARY\r\n\r\n", MtpOkHeader(6, 0).size() + 6);
    EXPECT_EQ(f->got, MtpOkHeader(6, 0) + "[MP3]\n");
}

TEST_F(MtpServerTest, MaxUploadsIsClamped) {
    // The inputs lie inside and on both sides of the range from 1 to 16: 0 and -5 rise to 1, 40
    // drops to 16.
    const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {16, 16}, {40, 16}};
    for (auto [in, out] : cases) {
        server.setMaxUploads(in);
        EXPECT_EQ(server.maxUploads(), out) << in;
    }
}

TEST_F(MtpServerTest, LibraryRequestsAndTheBan) {
    const std::string lib = dir.path().string() + "/MusicLibrary.tndb";
    writeFile(lib, "[MP3]\nFI=x\n");
    server.setLibraryFile(lib);
    server.setBanGetLibrary(true);
    // A ban looks different from a missing library: closed without a byte, not answered with
    // kMtpFileNotFound.
    auto banned = ask("GETLIBRARY\r\n\r\n");
    EXPECT_TRUE(banned->closed);
    EXPECT_EQ(banned->got, "");
    // GETLIBRARYNOW ignores the ban and its header lines.
    const std::string whole = MtpOkHeader(11, 0) + "[MP3]\nFI=x\n";
    auto now = ask("GETLIBRARYNOW\r\nPosition: 6\r\n\r\n", whole.size());
    EXPECT_EQ(now->got, whole);
    server.setBanGetLibrary(false);
    const std::string tail = MtpOkHeader(11, 6) + "FI=x\n";
    auto part = ask("GETLIBRARY\r\nPosition: 6\r\n\r\n", tail.size());
    EXPECT_EQ(part->got, tail);
    // An empty library file is answered like a missing one.
    writeFile(lib, "");
    auto empty = ask("GETLIBRARY\r\n\r\n");
    EXPECT_EQ(empty->got, kMtpFileNotFound);
}

TEST_F(MtpServerTest, LibraryLookupsByNameAndByFileId) {
    writeFile(shared + "one.mp3", "ONE");
    auto rec = std::make_unique<CMP3Data>();
    rec->SetFolder(shared);
    rec->SetFileName("one.mp3");
    rec->SetFileID("0123456789abcdef0123456789abcdef");
    library.Add(std::move(rec));

    const std::string expected = MtpOkHeader(3, 0) + "ONE";
    // No file name is sent; the library record with this id supplies folder and name.
    auto byId = ask("GETMP3\r\nFileID: 0123456789abcdef0123456789abcdef\r\nUsername: a\r\n\r\n", expected.size());
    EXPECT_EQ(byId->got, expected);
    auto byName = ask(get(shared + "ONE.MP3", 0, "b"), expected.size());
    // A file name is served as given, and the disk is case-sensitive.
    EXPECT_EQ(byName->got, kMtpFileNotFound);
    auto exact = ask(get(shared + "one.mp3", 0, "c"), expected.size());
    EXPECT_EQ(exact->got, expected);
    // The request gave a name and no id; the id was filled in from the library's record.
    EXPECT_EQ(server.connections().back()->fileId, "0123456789abcdef0123456789abcdef");
}

TEST_F(MtpServerTest, ServedFoldersBesideTheLibrary) {
    const std::string downloads = dir.path().string() + "/down";
    std::filesystem::create_directories(downloads);
    writeFile(downloads + "/d.mp3", "D");
    auto before = ask(get(downloads + "/d.mp3"));
    EXPECT_EQ(before->got, kMtpFileNotFound);
    server.setServedFolders({downloads});
    auto after = ask(get(downloads + "/d.mp3", 0, "other"), MtpOkHeader(1, 0).size() + 1);
    EXPECT_EQ(after->got, MtpOkHeader(1, 0) + "D");
}

TEST_F(MtpServerTest, StalledReaderIsBoundedAndTheLoopStaysResponsive) {
    uint32_t now = 0;
    tn::platform::setTickSource([&] { return now; });
    // The file has to exceed what the socket buffers hold, or the transfer would finish without a
    // reader.
    const size_t size = 32 * 1024 * 1024;
    writeFile(shared + "big.mp3", pattern(size));
    auto client = connect();
    client->reading = false;  // asks, then never reads
    client->send(get(shared + "big.mp3"));
    settle(static_cast<long long>(get(shared + "big.mp3").size()));
    ASSERT_EQ(server.connections().size(), 1u);
    const MtpConnection* conn = server.connections().front().get();
    // The socket buffers fill; the server then waits on its write watch.
    EXPECT_TRUE(pumpUntil([&] { return conn->writeArmed; }));
    const long long stuck = conn->position;
    bool posted = false;
    loop.post([&] { posted = true; });
    EXPECT_TRUE(pumpUntil([&] { return posted; }));
    EXPECT_LT(stuck, static_cast<long long>(size));
    EXPECT_EQ(conn->position, stuck);
    now += kMtpIdleMs + 1;
    server.onTimer();
    EXPECT_TRUE(server.connections().empty());
    EXPECT_EQ(events.closing.size(), 1u);
}

TEST_F(MtpServerTest, RefusingNewConnectionsKeepsRunningTransfers) {
    const size_t size = 4 * 1024 * 1024;
    const std::string body = pattern(size);
    writeFile(shared + "big.mp3", body);
    auto running = connect();
    running->reading = false;
    running->send(get(shared + "big.mp3"));
    settle(static_cast<long long>(get(shared + "big.mp3").size()));
    server.setRefuseConnections(true);
    // connect would wait for a new entry in connections(), and there must be none here.
    Client* late = connectRaw();
    EXPECT_TRUE(pumpUntil([&] { return late->closed; }));
    EXPECT_EQ(server.connections().size(), 1u);
    running->reading = true;
    Client* raw = running;
    const size_t total = MtpOkHeader(size, 0).size() + size;
    ASSERT_TRUE(pumpUntil([&] { return raw->got.size() >= total; }));
    EXPECT_TRUE(raw->got.substr(MtpOkHeader(size, 0).size()) == body);
}

TEST_F(MtpServerTest, RunningOutOfDescriptorsPausesAcceptsUntilTheSweep) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtimes open descriptors for their own checks (UBSan's vptr check probes
    // memory through a pipe) and report false faults when none can be made.
    GTEST_SKIP() << "needs a process without sanitizer runtimes";
#endif
    // One connection first takes the loop's and the server's paths once, then three wait in
    // the queue.
    connect();
    for (int i = 0; i < 3; ++i) connectRaw();
    // No descriptor can be made from here on: the lowest free one is at the limit.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor number. The limit is one above the highest number
    // allowed, so setting it to this number, say 12, leaves 0 to 11 for new descriptors, and those
    // are in use. Descriptors already open keep working.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int i = 0; i < 20; ++i) loop.runOnce(5);
    // The limit goes back before the checks, which may need descriptors themselves.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // One failed accept, not one per turn of the loop.
    EXPECT_EQ(std::count_if(events.logs.begin(), events.logs.end(),
                            [](const std::string& l) { return l.find("socket error - accept() : ") != std::string::npos; }),
              1);
    EXPECT_EQ(server.connections().size(), 1u);
    // Accepting starts again with the timer call, and the three queued clients join the first one:
    // 1 + 3 = 4.
    server.onTimer();
    EXPECT_TRUE(pumpUntil([&] { return server.connections().size() == 4; }));
}

TEST_F(MtpServerTest, StopClosesEverythingWithoutNotifications) {
    writeFile(shared + "s.mp3", "abc");
    auto a = ask(get(shared + "s.mp3"), MtpOkHeader(3, 0).size() + 3);
    // TearDown calls stop a second time, so stop has to accept a server that is already stopped.
    // An idle sweep reports the closing of an upload, this does not.
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(server.connections().empty());
    EXPECT_TRUE(events.closing.empty());
    Client* raw = a;
    EXPECT_TRUE(pumpUntil([&] { raw->poll(); return raw->closed; }));
}

}  // namespace

namespace {

TEST_F(MtpServerTest, RateLimitedUploadWaitsForTimeAndCompletes) {
    uint32_t now = 5000;
    tn::platform::setTickSource([&] { return now; });
    const size_t size = 1024 * 1024;
    const long long rate = 1024 * 1024;
    const std::string body = pattern(size);
    writeFile(shared + "slow.mp3", body);
    server.setUploadRateLimit(rate);
    Client* c = connect();
    c->send(get(shared + "slow.mp3"));
    // The first step sends a tenth of a second's worth; while no time passes, nothing more goes.
    const size_t header = MtpOkHeader(size, 0).size();
    ASSERT_TRUE(pumpUntil([&] { return c->got.size() >= header + rate / 10; }));
    const MtpConnection* conn = server.connections().front().get();
    bool idle = false;
    // The loop's own timers go on while the tick source stands still, so this gives the server
    // real time in which it could send too much.
    loop.addTimer(200, false, [&] { idle = true; });  // several of the limit's retries
    ASSERT_TRUE(pumpUntil([&] { return idle; }));
    EXPECT_EQ(conn->position, rate / 10);
    // The connection waits for time and not for the socket, so no write watch is set.
    EXPECT_FALSE(conn->writeArmed);
    // A quarter of a second lets a quarter of the rate through; a second more, the rest.
    now += 250;
    // 104,857 bytes from the first step and 262,144 for 250 ms make 367,001. The equality below
    // shows that nothing beyond that was sent. The remaining 681,575 fit into the next 1000 ms.
    ASSERT_TRUE(pumpUntil([&] { return conn->position >= rate / 10 + rate / 4; }));
    EXPECT_EQ(conn->position, rate / 10 + rate / 4);
    now += 1000;
    ASSERT_TRUE(pumpUntil([&] { return c->got.size() >= header + size; }));
    EXPECT_TRUE(c->got.substr(header) == body);
}

}  // namespace

namespace {

// ---- a hostile or half-closing client ------------------------------------------------------

TEST_F(MtpServerTest, UnreadPipelinedRequestsStopBeingReadAndTheConnectionIsSwept) {
    uint32_t now = 1000;
    tn::platform::setTickSource([&] { return now; });
    const std::string lib = dir.path().string() + "/MusicLibrary.tndb";
    writeFile(lib, pattern(4000));
    server.setLibraryFile(lib);
    writeFile(shared + "s.mp3", pattern(3000));
    const size_t target = 64u << 20;
    // Covers a request without an upload limit and one with it. The connection is swept at the end
    // of each round, so connections().back() is the new client.
    for (const std::string& request : {std::string("GETLIBRARYNOW\r\n\r\n"), get(shared + "s.mp3")}) {
        SCOPED_TRACE(request.substr(0, 13));
        Client* c = connect();
        c->reading = false;  // asks and asks, never reads
        const MtpConnection* conn = server.connections().back().get();
        std::string burst;
        while (burst.size() < 65536) burst += request;
        size_t sent = 0;
        // Push requests until 64 MiB went out or the server stopped reading them and the
        // socket buffers between us are full.
        ASSERT_TRUE(pumpUntil([&] {
            const ssize_t n = ::send(c->fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
            // Apart from the target, the wait ends when the client's send would block and the
            // server has dropped its read watch. Both are needed, since a full buffer alone can be
            // a short delay.
            return sent >= target || (n < 0 && errno == EAGAIN && !conn->readArmed);
        }));
        EXPECT_LT(sent, target);
        EXPECT_LT(conn->bytesReceived, static_cast<long long>(target));
        EXPECT_LE(conn->pending.size(), kMtpMaxQueued + request.size() + 64);
        EXPECT_LE(conn->input.size(), kMtpMaxRequest);
        // Waiting on a client that does not read is no activity.
        now += kMtpIdleMs + 1;
        server.onTimer();
        EXPECT_TRUE(server.connections().empty());
    }
}

TEST_F(MtpServerTest, HalfClosedClientGetsTheWholeFileThenTheConnectionCloses) {
    const size_t size = 8405820;
    const std::string body = pattern(size);
    writeFile(shared + "big.mp3", body);
    writeFile(shared + "small.mp3", "tail");
    struct Case {
        const char* name;
        std::string requests;
        std::string reply;
    } cases[] = {
        {"one file", get(shared + "big.mp3"), MtpOkHeader(size, 0) + body},
        {"two pipelined", get(shared + "big.mp3", size - 10) + get(shared + "small.mp3"),
         MtpOkHeader(size, size - 10) + body.substr(size - 10) + MtpOkHeader(4, 0) + "tail"},
        {"nothing asked", "", ""},
        {"half a request", "GETMP3\r\nFilename: ", ""},
    };
    // The two pipelined requests come from one user, and the first does not count against the
    // second. A request cut off by the end of input gets no reply.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Client* c = connect();
        if (!k.requests.empty()) c->send(k.requests);
        // Ends the client's sending side only; it can still read. The server sees the end of input
        // while it may have much of the file left to send, and must finish that before it closes.
        ASSERT_EQ(::shutdown(c->fd, SHUT_WR), 0);
        ASSERT_TRUE(pumpUntil([&] { return c->closed; }));
        // The sizes are compared first, as they make a readable message; the contents are too long
        // to print.
        EXPECT_EQ(c->got.size(), k.reply.size());
        EXPECT_TRUE(c->got == k.reply);
        EXPECT_TRUE(server.connections().empty());
    }
}

TEST_F(MtpServerTest, LinksAreFollowedOnlyToFilesInsideServedFolders) {
    namespace fs = std::filesystem;
    const std::string downloads = dir.path().string() + "/down/";
    fs::create_directories(downloads);
    fs::create_directories(outside + "album");
    writeFile(outside + "notes.txt", "not a song");
    writeFile(outside + "album/far.mp3", "far away");
    writeFile(shared + "real.mp3", "real song");
    writeFile(downloads + "landed.mp3", "landed");
    writeFile(web + "/page.mp3", "page");
    fs::create_symlink(outside + "notes.txt", shared + "link.mp3");
    fs::create_symlink(outside + "album", shared + "linked");
    // Links stay usable when the target lies in a served folder: alias.mp3 in the same one,
    // self/self/real.mp3 through a loop, fromdown.mp3 in another.
    fs::create_symlink(shared + "real.mp3", shared + "alias.mp3");
    fs::create_symlink(shared, shared + "self");
    fs::create_symlink(downloads + "landed.mp3", shared + "fromdown.mp3");
    fs::create_symlink(outside + "notes.txt", web + "/out.mp3");
    server.setServedFolders({downloads});
    auto rec = std::make_unique<CMP3Data>();
    // The record names a file through the link that leads out. Being in the library does not make
    // it servable.
    rec->SetFolder(shared + "linked/");
    rec->SetFileName("far.mp3");
    rec->SetFileID("0123456789abcdef0123456789abcdef");
    library.Add(std::move(rec));

    const struct {
        std::string request;
        std::string reply;
        bool closed;
    } cases[] = {
        {get(shared + "link.mp3", 0, "a"), std::string(kMtpFileNotFound), true},
        {get(shared + "linked/far.mp3", 0, "b"), std::string(kMtpFileNotFound), true},
        {"GETMP3\r\nFileID: 0123456789abcdef0123456789abcdef\r\nUsername: c\r\n\r\n", std::string(kMtpFileNotFound), true},
        {get(shared + "alias.mp3", 0, "d"), MtpOkHeader(9, 0) + "real song", false},
        {get(shared + "self/self/real.mp3", 0, "e"), MtpOkHeader(9, 0) + "real song", false},
        {get(shared + "fromdown.mp3", 0, "f"), MtpOkHeader(6, 0) + "landed", false},
        {"GET /out.mp3 HTTP/1.0\r\n\r\n", "", true},
        {"GET /page.mp3 HTTP/1.0\r\n\r\n", "page", true},
    };
    // Three of the requests leave uploads open, each under its own user, so neither limit
    // interferes.
    server.setMaxUploads(16);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.request.substr(0, 80));
        Client* c = ask(k.request, k.closed ? SIZE_MAX : k.reply.size());
        EXPECT_EQ(c->got, k.reply);
        EXPECT_EQ(c->closed, k.closed);
    }
}

}  // namespace
