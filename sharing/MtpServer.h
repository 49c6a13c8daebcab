#pragma once
// The peer transfer protocol "MTP 1.0" and the upload server that serves shared MP3 files and
// the library file to other peers on TCP port 7675.
//
// The server is single-threaded: its sockets are non-blocking and run on a platform::EventLoop
// (the UI thread's in the program). A connection's write watch is armed only while the socket
// would not take more, so an idle or slow peer costs nothing. Everything the server tells its
// host (a transfer started, a connection ends, log lines, the sweep timer) goes through
// MtpEvents, synchronously, on the loop's thread.
//
// Texts on the wire are CP949 bytes; paths a peer names use "\" or "/" and are served only
// when the file opened lies, after every link, inside the real path of a shared folder of the
// library or of one of the extra served folders.
//
// A connection is read only while it is not busy: while a file streams to it, or while more
// than kMtpMaxQueued reply bytes wait for the socket, its further requests stay unread, so a
// client that asks and never reads costs a bounded amount and is dropped by the idle sweep.
// End of input stops reading; the reply under way is finished, then the connection closes.

#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Files.h"

class CMP3Database;

namespace tn::sharing {

inline constexpr uint16_t kMtpPort = 7675;

// Kinds of parsed requests (and of a parsed reply).
enum MtpKind : int {
    kMtpUnknown = 0,
    kMtpWeb = 1,          // "GET " line: a file under the web root, raw
    kMtpDone = 2,         // "DONE"
    kMtpFile = 3,         // "GETMP3", "GETCACHEFILE"
    kMtpLibrary = 4,      // "GETLIBRARY"
    kMtpLibraryNow = 5,   // "GETLIBRARYNOW"
    kMtpReply = 7,        // "MTP " status line
};

// Field limits of a request (characters).
inline constexpr size_t kMtpMaxUser = 32;
inline constexpr size_t kMtpMaxFileName = 260;
inline constexpr size_t kMtpMaxFileId = 32;
// A request must be complete (its blank line included) within this many bytes.
inline constexpr size_t kMtpMaxRequest = 2047;
// Connections without a streaming step for longer than this are closed by the sweep.
inline constexpr uint32_t kMtpIdleMs = 10000;
inline constexpr uint32_t kMtpSweepMs = 2000;
// Above this many queued reply bytes a connection is not read until they drain.
inline constexpr size_t kMtpMaxQueued = 64 * 1024;

// The exact reply texts.
inline constexpr std::string_view kMtpMaxCon = "MTP 1.0 100 MaxCon\r\n\r\n";
inline constexpr std::string_view kMtpMaxConPerUser = "MTP 1.0 101 MaxConPerUser\r\n\r\n";
inline constexpr std::string_view kMtpFileNotFound = "MTP 1.0 102 FileNotFound\r\n\r\n";
inline constexpr std::string_view kMtpUnknownCommand = "MTP 1.0 103 UnknownCommand\r\n\r\n";
// "MTP 1.0 000 OK\r\nFilesize: <size>\r\nPosition: <position>\r\n\r\n"
std::string MtpOkHeader(long long size, long long position);
// The file request the download thread sends.
std::string MtpFileRequest(std::string_view path, long long position, std::string_view user);
inline constexpr std::string_view kMtpLibraryRequest = "GETLIBRARY\r\n\r\n";

// One connection of the server; also the parse target of a reply a client reads.
struct MtpConnection {
    platform::UniqueFd socket;
    sockaddr_in peerAddress{};
    int kind = kMtpUnknown;      // of the last request parsed
    uint32_t created = 0;        // tick at accept
    long long bytesReceived = 0;
    long long bytesSent = 0;     // reply headers included
    platform::UniqueFd file;     // the file being sent, when one is open
    long long position = 0;      // offset of the next byte to send
    std::string path;            // the file served (a request's file name until then)
    std::string user;
    std::string fileId;
    uint32_t lastActivity = 0;   // tick at accept and at every streaming step
    long long fileSize = 0;      // also the "Filesize: " of a parsed reply
    int replyCode = 0;           // a reply's status; -1 when a field was too long or invalid
    size_t headerLength = 0;     // offset after the blank line; 0 when there is none

    // The server's own bookkeeping.
    std::string input;           // received bytes not yet parsed
    std::string pending;         // reply bytes the socket has not taken yet
    platform::EventLoop::Id readWatch = 0;
    platform::EventLoop::Id writeWatch = 0;
    bool writeArmed = false;
    bool readArmed = true;
    bool inputEnded = false;     // the peer will send nothing more
    bool dispatching = false;    // requests are being taken off `input`
    bool atEnd = false;          // the whole file has been sent
    bool streamCounted = false;  // counted among the server's streaming connections
    bool rateStarted = false;    // the rate limit's allowance has been given
    long long allowance = 0;     // bytes the rate limit still lets this connection send
    uint32_t refilled = 0;       // tick the allowance was last refilled to
    platform::EventLoop::Id resumeTimer = 0;
};

// Parses a request or a reply header into conn. Returns 0 for a text of no known kind
// (nothing is stored), else 1. A user, file name or file id over its limit, a negative
// position, or a web path over 260 characters sets replyCode -1 and stores nothing else.
int mtp_parse_header(MtpConnection& conn, std::string_view text);

// What the server tells its host; every call is synchronous on the loop's thread.
class MtpEvents {
public:
    virtual ~MtpEvents() = default;
    // A file is open and its streaming begins.
    virtual void mtpStreamStarted(MtpConnection& conn) { (void)conn; }
    // The file to serve could not be opened; the connection is closed right after.
    virtual void mtpOpenFailed(const std::string& path) { (void)path; }
    // The connection is being closed; the record is valid during the call only.
    virtual void mtpClosing(MtpConnection& conn) { (void)conn; }
    // "[MTP] " and a log line.
    virtual void mtpLog(const std::string& line) { (void)line; }
    // After each idle sweep (every 2,000 ms while the server runs).
    virtual void mtpTimer() {}
};

struct MtpServiceParams {
    platform::EventLoop* loop = nullptr;
    MtpEvents* events = nullptr;
    // 0 picks a free port (tests); the program passes 7675.
    uint16_t port = kMtpPort;
    // Empty: the configured bind address (TAVENORA_BIND_ADDRESS, default every address).
    std::string bindAddress;
    // The folder "GET " requests are served from; empty means "/WebPages".
    std::string webRoot;
};

class MtpServer {
public:
    static constexpr int kDefaultMaxUploads = 7;
    static constexpr int kMaxUploadsPerUser = 1;

    MtpServer();
    ~MtpServer();
    MtpServer(const MtpServer&) = delete;
    MtpServer& operator=(const MtpServer&) = delete;

    // Listens; true on success. Clears the library file path and the refuse flag.
    bool start(const MtpServiceParams& params);
    // Closes the listener and every connection without closing notifications.
    void stop();
    bool running() const { return listenFd_ >= 0; }
    uint16_t port() const { return port_; }

    // The idle sweep: closes every connection without a streaming step for over 10,000 ms,
    // and listens again when running out of descriptors had paused it.
    void onTimer();

    void setMaxUploads(int n);  // clamped to 1..16
    int maxUploads() const { return maxUploads_; }
    void setRefuseConnections(bool on) { refuse_ = on; }
    void setBanGetLibrary(bool on) { banLibrary_ = on; }
    bool banGetLibrary() const { return banLibrary_; }
    void setLibraryDatabase(CMP3Database* db) { library_ = db; }
    void setLibraryFile(const std::string& path) { libraryFile_ = path; }
    // Folders served besides the library's shared folders: the download and cache folders.
    void setServedFolders(std::vector<std::string> folders);
    // Caps each upload at this many bytes a second (0: no cap). A test and demo knob.
    void setUploadRateLimit(long long bytesPerSecond) { rateLimit_ = bytesPerSecond; }

    // Connections of kind 3, finished or not.
    int activeUploadCount() const;
    bool isConnectionAlive(const MtpConnection* conn) const;
    void closeConnection(MtpConnection* conn);
    const std::list<std::unique_ptr<MtpConnection>>& connections() const { return connections_; }

    // Whether a peer's path (with "\" or "/") names a file inside a served folder; the path
    // on disk ("/" separators, CP949) when it does.
    bool servedPath(std::string_view wirePath, std::string* local) const;
    // Whether an open file lies, after every link, inside the real path of a served folder.
    bool servedFile(int fd) const;

private:
    void onAccept();
    void onRead(MtpConnection* c);
    void onWrite(MtpConnection* c);
    // Each returns false once the connection has been closed.
    // Serves the complete requests in `input` while the connection is not busy, then reads
    // again (or, after the end of input, closes once nothing is left to send).
    bool takeRequests(MtpConnection* c);
    bool dispatch(MtpConnection* c, std::string_view text);
    bool handleGetFile(MtpConnection* c);
    bool handleGetLibrary(MtpConnection* c);
    bool handleWeb(MtpConnection* c);
    // moreFollows: file bytes come right after, so the text may wait to share their packet.
    bool sendText(MtpConnection* c, std::string_view text, bool moreFollows = false);
    bool refuse(MtpConnection* c, std::string_view reply);
    // The OK header, then the open file fd from the connection's position.
    bool serveWithHeader(MtpConnection* c, const std::string& path, platform::UniqueFd fd, long long size);
    bool beginStream(MtpConnection* c, platform::UniqueFd fd, long long size);
    bool stream(MtpConnection* c);
    // Whether the connection must not be read now.
    static bool busy(const MtpConnection* c);
    // Bytes one streaming step may send: a turn of the loop is shared by every streaming connection.
    size_t stepBudget() const;
    void armWrite(MtpConnection* c, bool on);
    void armRead(MtpConnection* c, bool on);
    void setStreaming(MtpConnection* c, bool on);
    // Under the rate limit: resume streaming once time has refilled the allowance.
    void waitForAllowance(MtpConnection* c);
    void close(MtpConnection* c, bool notify);
    void log(const std::string& line);
    void logSocketError(const char* call, int err);

    platform::EventLoop* loop_ = nullptr;
    MtpEvents* events_ = nullptr;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    platform::EventLoop::Id acceptWatch_ = 0;
    bool acceptPaused_ = false;  // out of descriptors: until the next sweep
    platform::EventLoop::Id timer_ = 0;
    std::string webRoot_;
    std::string libraryFile_;
    CMP3Database* library_ = nullptr;
    std::vector<std::string> servedFolders_;
    int maxUploads_ = kDefaultMaxUploads;
    bool refuse_ = false;
    bool banLibrary_ = false;
    long long rateLimit_ = 0;
    int streaming_ = 0;  // connections with a file still to send
    std::list<std::unique_ptr<MtpConnection>> connections_;
};

// ---- the process's server, as the transfer window drives it -------------------------------

MtpServer& mtp_server();
int mtp_start_service(const MtpServiceParams& params);
void mtp_stop_service();
void mtp_on_timer();
void mtp_set_max_uploads(int n);
int mtp_get_max_uploads();
void mtp_set_refuse_connections(bool on);
void mtp_set_ban_get_library(bool on);
void mtp_set_library_database(CMP3Database* db);
void mtp_set_library_file(const std::string& path);
int mtp_active_upload_count();
bool mtp_is_connection_alive(const MtpConnection* conn);
void mtp_close_connection(MtpConnection* conn);

}  // namespace tn::sharing
