/*
 * Serves MP3 files, a library file and web pages over TCP from one event loop, without threads.
 * Accepted sockets feed an input buffer, from which complete requests are taken one at a time,
 * parsed into the connection's fields, checked against the served folders and answered with a text
 * header and a sendfile stream. A socket that fills up, or a spent rate allowance, suspends the
 * stream until a watch or timer resumes it. Many steps can destroy their connection; those
 * returning bool report that with false, and the caller must then not touch it. A library file is
 * set after start, which clears it.
 */
#include "sharing/MtpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/Net.h"
#include "sharing/CMP3Database.h"
#include "sharing/DiskText.h"

namespace tn::sharing {

namespace {

// One sendfile call at most: the kernel copies it in one go.
constexpr size_t kSendChunk = 256 * 1024;

// C's atol, saturating instead of overflowing: blanks, one sign, digits.
long long parseNumber(std::string_view s) {
    // Nothing to read gives 0, and text after the digits is ignored: " 12ab" gives 12.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int d = s[i] - '0';
        // Tested before the multiplication, so v * 10 + d cannot overflow. With v =
        // 922337203685477580 the digit 7 still fits and gives LLONG_MAX exactly; with the digit 8
        // the bound drops to 922337203685477579 and the result saturates.
        if (v > (LLONG_MAX - d) / 10) return negative ? LLONG_MIN : LLONG_MAX;
        v = v * 10 + d;
    }
    return negative ? -v : v;
}

// Takes the text up to the next CR LF (or all of it) off `rest`.
std::string_view takeLine(std::string_view& rest) {
    // Without a CR LF, eol is npos: substr then returns the whole text and `rest` becomes empty,
    // which is what ends the parser's loop.
    const size_t eol = rest.find("\r\n");
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
    return line;
}

// substr cuts at the end of s, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Changes only a to z, independent of the locale, so CP949 bytes above 127 stay as they are.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// "\" and "/" as "/"; nullopt when a component is "..", or for a NUL, which would end the
// name on disk early (after the extension was checked).
std::optional<std::string> normalisePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    size_t start = 0;
    // Runs while start equals the size too, so the part after a final "/" is examined as an empty
    // component. Only a component that is exactly ".." is rejected: "/a/../b" fails, "/a..b/c"
    // passes.
    while (start <= out.size()) {
        size_t end = out.find('/', start);
        if (end == std::string::npos) end = out.size();
        if (out.compare(start, end - start, "..") == 0) return std::nullopt;
        start = end + 1;
    }
    return out;
}

// The closing slash makes a prefix test stop at a component boundary: "/music/" does not match
// "/music2/a.mp3". An empty folder stays empty, which callers must tell apart from a root.
std::string folderWithSlash(std::string folder) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Opens a regular file for reading (never blocking on a FIFO or device); its size in `size`.
platform::UniqueFd openRegular(const std::string& ansiPath, long long* size) {
    const auto disk = ToDiskPath(ansiPath);
    if (!disk) return {};
    // O_NONBLOCK lets the open of a FIFO return at once; the fstat after it then turns away
    // everything but regular files. The type is checked on the descriptor, so it holds for the
    // very file that was opened. `size` is written only on success.
    platform::UniqueFd fd(::open(disk->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    *size = st.st_size;
    return fd;
}

// Whether the real path of an open file lies below the real path of the folder (a program
// text, CP949).
bool realPathBelow(const std::string& realFile, const std::string& folder) {
    // A folder that cannot be converted or resolved, one that does not exist for example, counts
    // as not containing the file.
    const auto disk = ToDiskPath(folder);
    const auto root = disk ? platform::realPath(*disk) : std::nullopt;
    return root && platform::isBelow(realFile, *root);
}

}  // namespace

// Filesize is the size of the whole file, not of what remains: a 5000 byte file asked for from
// 1000 announces 5000 and 1000, and 4000 bytes follow.
std::string MtpOkHeader(long long size, long long position) {
    return "MTP 1.0 000 OK\r\nFilesize: " + std::to_string(size) + "\r\nPosition: " + std::to_string(position) +
           "\r\n\r\n";
}

// The client's side of the exchange, in the form mtp_parse_header reads. The path may contain
// blanks, since the parser splits a line at its first blank only.
std::string MtpFileRequest(std::string_view path, long long position, std::string_view user) {
    std::string r = "GETMP3\r\nFilename: ";
    r.append(path).append("\r\nPosition: ").append(std::to_string(position)).append("\r\nUsername: ");
    r.append(user).append("\r\n\r\n");
    return r;
}

// Returns 0 for a command it does not know, leaving kind and the request fields as an earlier
// request set them. Returns 1 otherwise, with replyCode -1 when a field is too long or the
// position is negative. A field that is absent comes out empty or 0, and of a repeated one the
// last counts.
int mtp_parse_header(MtpConnection& conn, std::string_view text) {
    const size_t blank = text.find("\r\n\r\n");
    conn.headerLength = blank == std::string_view::npos ? 0 : blank + 4;
    conn.replyCode = 0;

    std::string_view rest = text;
    const std::string_view command = takeLine(rest);
    std::string_view user, fileName, fileId;
    long long fileSize = 0, position = 0;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        if (line.empty()) break;
        // The name keeps its colon: "Position: 100" splits into "Position:" and "100". A line
        // without a blank, such as "Position:100", is skipped.
        const size_t sp = line.find(' ');
        if (sp == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, sp), value = line.substr(sp + 1);
        if (name == "Username:") user = value;
        else if (name == "Filename:") fileName = value;
        else if (name == "FileID:") fileId = value;
        else if (name == "Filesize:") fileSize = parseNumber(value);
        else if (name == "Position:") position = parseNumber(value);
    }
    // Checked before the command is looked at and before anything is stored, so an overlong field
    // is reported even under an unknown command.
    if (user.size() > kMtpMaxUser || fileName.size() > kMtpMaxFileName || fileId.size() > kMtpMaxFileId) {
        conn.replyCode = -1;
        return 1;
    }

    int kind = kMtpUnknown;
    if (command == "GETMP3" || command == "GETCACHEFILE") kind = kMtpFile;
    else if (command == "GETLIBRARY") kind = kMtpLibrary;
    else if (command == "GETLIBRARYNOW") kind = kMtpLibraryNow;
    else if (command == "DONE") kind = kMtpDone;
    else if (startsWith(command, "GET ")) kind = kMtpWeb;
    else if (startsWith(command, "MTP ")) kind = kMtpReply;
    if (kind == kMtpUnknown) return 0;

    if (kind == kMtpReply) {
        // The blanks around each code keep it from matching inside a longer number: "MTP 1.0 100
        // OK" gives 100. A reply with none of these codes leaves replyCode at 0, the same as " 000
        // ".
        static constexpr std::pair<std::string_view, int> kCodes[] = {
            {" 000 ", 0}, {" 100 ", 100}, {" 101 ", 101}, {" 102 ", 102}, {" 103 ", 103}, {" 200 ", 200}};
        for (const auto& [word, code] : kCodes)
            if (command.find(word) != std::string_view::npos) {
                conn.replyCode = code;
                break;
            }
    }
    // GETLIBRARYNOW and DONE are left out: their fields are dropped and the connection keeps its
    // former position, path and user. That is why dispatch resets the position itself for
    // GETLIBRARYNOW.
    if (kind == kMtpFile || kind == kMtpLibrary || kind == kMtpReply) {
        if (kind != kMtpReply && position < 0) {
            conn.replyCode = -1;
            return 1;
        }
        conn.position = position;
        conn.fileSize = fileSize;
        conn.user.assign(user);
        conn.path.assign(fileName);
        conn.fileId.assign(fileId);
    } else if (kind == kMtpWeb) {
        // The URL between "GET " and " HTTP/1.x"; a shorter line leaves no path.
        std::string_view url;
        // 13 is the 4 characters of "GET " plus the 9 of " HTTP/1.1". "GET /a.html HTTP/1.1" has
        // 20 characters, so 7 remain: "/a.html".
        if (command.size() >= 13) url = command.substr(4, command.size() - 13);
        if (url.size() > kMtpMaxFileName) {
            conn.replyCode = -1;
            return 1;
        }
        conn.path.assign(url);
    }
    // Set last, so a rejected request does not change the kind. The upload limits count
    // connections by this field.
    conn.kind = kind;
    return 1;
}

// ---- server --------------------------------------------------------------------------------

MtpServer::MtpServer() = default;

MtpServer::~MtpServer() { stop(); }

void MtpServer::log(const std::string& line) {
    // Without an events object the line is dropped.
    if (events_) events_->mtpLog("[MTP] " + line);
}

// Takes the error as a value because later calls may overwrite errno.
void MtpServer::logSocketError(const char* call, int err) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "socket error - %s : %d", call, err);
    log(buf);
}

bool MtpServer::start(const MtpServiceParams& params) {
    // A second start is refused until stop has run; the loop is required, the events object is
    // not.
    if (running() || !params.loop) return false;
    loop_ = params.loop;
    events_ = params.events;
    webRoot_ = params.webRoot.empty() ? "/WebPages" : params.webRoot;
    libraryFile_.clear();
    refuse_ = false;

    const std::string address = params.bindAddress.empty() ? platform::bindAddress() : params.bindAddress;
    const auto addr = platform::parseIPv4(address);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logSocketError("socket()", errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(params.port);
    sa.sin_addr.s_addr = addr ? *addr : htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        logSocketError("bind()", errno);
        ::close(fd);
        return false;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        logSocketError("listen()", errno);
        ::close(fd);
        return false;
    }
    // With port 0 the kernel picks a free port, so the bound address is read back and port_ holds
    // the number actually in use.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    listenFd_ = fd;
    acceptWatch_ = loop_->addReadWatch(fd, [this] { onAccept(); });
    // The sweep runs first, so the mtpTimer handler sees the list with idle connections already
    // gone.
    timer_ = loop_->addTimer(kMtpSweepMs, true, [this] {
        onTimer();
        if (events_) events_->mtpTimer();
    });

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    char line[512];
    std::snprintf(line, sizeof line, "MTP Service Started: host - %s , ip - %s , port - %d", host,
                  platform::formatIPv4(sa.sin_addr.s_addr).c_str(), port_);
    log(line);
    return true;
}

// Watches go before their descriptor is closed, so the loop never watches a closed number. The
// connections are closed without mtpClosing being reported. The loop takes the front each time
// because close erases it from the list.
void MtpServer::stop() {
    if (!running()) return;
    loop_->removeWatch(acceptWatch_);
    loop_->removeTimer(timer_);
    ::close(listenFd_);
    listenFd_ = -1;
    port_ = 0;
    acceptPaused_ = false;
    while (!connections_.empty()) close(connections_.front().get(), false);
    log("MTP Service Stopped");
}

// Running uploads are not cut off when the limit drops; it is compared when the next file request
// comes.
void MtpServer::setMaxUploads(int n) { maxUploads_ = std::clamp(n, 1, 16); }

void MtpServer::setServedFolders(std::vector<std::string> folders) { servedFolders_ = std::move(folders); }

// Goes by the kind of the last request, not by whether bytes are flowing: a connection whose file
// has been sent still counts until it closes or its kind changes.
int MtpServer::activeUploadCount() const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [](const auto& c) { return c->kind == kMtpFile; }));
}

// Only compares addresses and never reads through conn, so a pointer to a connection already
// destroyed may be passed. Code that called an event handler uses this to learn whether the
// handler closed the connection.
bool MtpServer::isConnectionAlive(const MtpConnection* conn) const {
    return conn && std::any_of(connections_.begin(), connections_.end(),
                               [conn](const auto& c) { return c.get() == conn; });
}

void MtpServer::closeConnection(MtpConnection* conn) {
    if (isConnectionAlive(conn)) close(conn, true);
}

// Judges the text of the path alone, before anything is opened; servedFile repeats the question
// for the real file. The path must be absolute and name something beneath a folder, not the folder
// itself. `local` gets the path with forward slashes, and only on success.
bool MtpServer::servedPath(std::string_view wirePath, std::string* local) const {
    const auto path = normalisePath(wirePath);
    if (!path || path->empty() || path->front() != '/') return false;
    auto inside = [&](const std::string& folder) {
        const std::string root = folderWithSlash(folder);
        // A size above 1 rules out an empty folder and "/", which would otherwise take in every
        // absolute path.
        return root.size() > 1 && startsWith(*path, root) && path->size() > root.size();
    };
    bool ok = std::any_of(servedFolders_.begin(), servedFolders_.end(), inside);
    if (!ok && library_) {
        const auto& folders = library_->GetFolders();
        ok = std::any_of(folders.begin(), folders.end(), inside);
    }
    if (ok && local) *local = *path;
    return ok;
}

// Asks for the path behind the open descriptor rather than resolving the name again, so the answer
// concerns the file that will be sent even if the name has since been pointed elsewhere.
bool MtpServer::servedFile(int fd) const {
    const auto real = platform::realPathOf(fd);
    if (!real) return false;
    auto below = [&](const std::string& folder) { return realPathBelow(*real, folder); };
    if (std::any_of(servedFolders_.begin(), servedFolders_.end(), below)) return true;
    if (!library_) return false;
    const auto& folders = library_->GetFolders();
    return std::any_of(folders.begin(), folders.end(), below);
}

void MtpServer::onTimer() {
    if (acceptPaused_) {
        acceptPaused_ = false;
        loop_->setWatchEnabled(acceptWatch_, true);
    }
    const uint32_t now = platform::tickMs();
    for (auto it = connections_.begin(); it != connections_.end();) {
        // The iterator moves on before close can erase the element it stood on.
        MtpConnection* c = (it++)->get();
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100
        // is 512 ms. lastActivity is set on accept and at each stream step, so received bytes that
        // do not complete a request do not extend the time.
        if (now - c->lastActivity > kMtpIdleMs) close(c, true);
    }
}

void MtpServer::onAccept() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            // The waiting peer gave up or a signal came in between; neither says anything about
            // the next one in the queue.
            if (err == EINTR || err == ECONNABORTED) continue;
            if (err == EAGAIN || err == EWOULDBLOCK) return;
            logSocketError("accept()", err);
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                // The connection stays queued and would wake us again at once: stop listening
                // until the next idle sweep has had a chance to free descriptors.
                loop_->setWatchEnabled(acceptWatch_, false);
                acceptPaused_ = true;
            }
            return;
        }
        // Taken off the queue and closed at once; left queued, it would keep the listening socket
        // readable.
        if (refuse_) {
            ::close(fd);
            continue;
        }
        auto conn = std::make_unique<MtpConnection>();
        // The watches hold this raw pointer. It stays valid when the unique_ptr moves into the
        // list, and close removes both watches before the object is destroyed.
        MtpConnection* c = conn.get();
        c->socket.reset(fd);
        c->peerAddress = peer;
        c->created = c->lastActivity = platform::tickMs();
        c->readWatch = loop_->addReadWatch(fd, [this, c] { onRead(c); });
        c->writeWatch = loop_->addWriteWatch(fd, [this, c] { onWrite(c); });
        // A socket with free buffer space is writable nearly all the time, so this watch is on
        // only while output is waiting.
        loop_->setWatchEnabled(c->writeWatch, false);
        connections_.push_back(std::move(conn));
        char line[128];
        std::snprintf(line, sizeof line, "Connection accepted , socket number - %d , remote ip - %s", fd,
                      platform::formatIPv4(peer.sin_addr.s_addr).c_str());
        log(line);
    }
}

void MtpServer::onRead(MtpConnection* c) {
    // A request is taken once its blank line is there; the bytes before it are kept. The watch
    // is on only while every complete request has been taken, so a full buffer is one request
    // longer than a request may be.
    const size_t room = kMtpMaxRequest - std::min(kMtpMaxRequest, c->input.size());
    if (room == 0) {
        close(c, true);
        return;
    }
    char buf[kMtpMaxRequest];
    const ssize_t n = ::recv(c->socket.get(), buf, room, 0);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        logSocketError("recv()", errno);
        close(c, true);
        return;
    }
    if (n == 0) {
        // The peer sends nothing more; what it asked for is still answered.
        c->inputEnded = true;
        armRead(c, false);
        takeRequests(c);
        return;
    }
    c->bytesReceived += n;
    // takeRequests comes last here because it may destroy the connection.
    c->input.append(buf, static_cast<size_t>(n));
    takeRequests(c);
}

void MtpServer::onWrite(MtpConnection* c) {
    if (c->file || !c->pending.empty())
        stream(c);
    else
        armWrite(c, false);
}

// Holds back the next request while a file is being sent or too much reply text is queued. File,
// position and path exist once per connection, so a second request taken early would overwrite
// those of the running stream.
bool MtpServer::busy(const MtpConnection* c) {
    return c->pending.size() > kMtpMaxQueued || (c->file && !c->atEnd);
}

bool MtpServer::takeRequests(MtpConnection* c) {
    // A reply that finishes while requests are being taken comes back here; the outer call goes on.
    if (c->dispatching) return true;
    // Not reset when dispatch returns false, since the connection holding the flag is gone by
    // then.
    c->dispatching = true;
    while (!busy(c)) {
        const size_t end = c->input.find("\r\n\r\n");
        if (end == std::string::npos) break;
        const std::string request = c->input.substr(0, end + 4);
        c->input.erase(0, end + 4);
        if (!dispatch(c, request)) return false;
    }
    c->dispatching = false;
    if (busy(c)) {
        // Unread bytes now collect in the socket's buffer, which in time slows the peer down.
        // Reading resumes when stream finishes and calls takeRequests again.
        armRead(c, false);
        return true;
    }
    if (c->inputEnded) {
        // Nothing more will be asked: close once the last reply bytes are out.
        if (!c->pending.empty()) return true;
        close(c, true);
        return false;
    }
    armRead(c, true);
    return true;
}

bool MtpServer::dispatch(MtpConnection* c, std::string_view text) {
    // An unknown command is skipped without a reply and the connection stays open for the next
    // request.
    if (mtp_parse_header(*c, text) == 0) return true;
    if (c->replyCode != 0) return refuse(c, kMtpUnknownCommand);
    switch (c->kind) {
    case kMtpWeb: return handleWeb(c);
    case kMtpDone: close(c, true); return false;
    case kMtpFile: return handleGetFile(c);
    case kMtpLibrary:
        if (banLibrary_) {
            close(c, true);
            return false;
        }
        return handleGetLibrary(c);
    // Not subject to the ban on GETLIBRARY, and sent from the start whatever an earlier request
    // left in position.
    case kMtpLibraryNow: c->position = 0; return handleGetLibrary(c);
    default: return refuse(c, kMtpUnknownCommand);
    }
}

bool MtpServer::refuse(MtpConnection* c, std::string_view reply) {
    sendText(c, reply);
    // sendText closes the connection itself on a send error, so it may already be gone.
    if (isConnectionAlive(c)) close(c, true);
    return false;
}

bool MtpServer::handleGetFile(MtpConnection* c) {
    // The parser has already set this connection's kind, so it counts itself; hence ">" and not
    // ">=". With a limit of 2, the third uploading connection sees 3 and is refused.
    if (activeUploadCount() > maxUploads_) return refuse(c, kMtpMaxCon);
    const auto sameUser = std::count_if(connections_.begin(), connections_.end(), [c](const auto& o) {
        return o->kind == kMtpFile && o->user == c->user;
    });
    if (sameUser > kMaxUploadsPerUser) return refuse(c, kMtpMaxConPerUser);

    // A path takes precedence and the ID is then looked up from it; without a path the ID supplies
    // one. A path the library does not know keeps the ID the peer sent and may still be served
    // from a served folder. A path found by ID passes the same checks below as one sent by the
    // peer.
    if (!c->path.empty()) {
        if (library_) {
            const auto path = normalisePath(c->path);
            // FindByPath takes the folder with its slash and the name apart: "/music/a.mp3"
            // becomes "/music/" and "a.mp3".
            const size_t cut = path ? path->rfind('/') : std::string::npos;
            if (cut != std::string::npos)
                if (const CMP3Data* r = library_->FindByPath(path->substr(0, cut + 1), path->substr(cut + 1)))
                    c->fileId = r->GetFileID();
        }
    } else if (!c->fileId.empty() && library_) {
        if (const CMP3Data* r = library_->FindByFileID(c->fileId)) c->path = r->GetPath();
    }

    const size_t dot = c->path.rfind('.');
    // An extension of more than 16 characters counts as none. Upper case makes "song.mp3" and
    // "song.MP3" equal.
    const std::string ext = dot == std::string::npos || c->path.size() - dot - 1 > 16 ? "" : upperAscii(c->path.substr(dot + 1));
    std::string local;
    if (ext != "MP3" || !servedPath(c->path, &local)) return refuse(c, kMtpFileNotFound);
    long long size = 0;
    platform::UniqueFd fd = openRegular(local, &size);
    // The name lies in a served folder; the file it leads to must too, whatever links it took.
    if (!fd || !servedFile(fd.get())) return refuse(c, kMtpFileNotFound);
    return serveWithHeader(c, local, std::move(fd), size);
}

bool MtpServer::handleGetLibrary(MtpConnection* c) {
    long long size = 0;
    platform::UniqueFd fd = libraryFile_.empty() ? platform::UniqueFd() : openRegular(libraryFile_, &size);
    // An empty library file is treated like an absent one.
    if (!fd || size == 0) return refuse(c, kMtpFileNotFound);
    return serveWithHeader(c, libraryFile_, std::move(fd), size);
}

bool MtpServer::serveWithHeader(MtpConnection* c, const std::string& path, platform::UniqueFd fd, long long size) {
    c->path = path;
    // When the position is at or past the end no file bytes follow, so the header must not be
    // marked as having more to come, or the kernel would hold it back for a while.
    if (!sendText(c, MtpOkHeader(size, c->position), c->position < size)) return false;
    return beginStream(c, std::move(fd), size);
}

bool MtpServer::handleWeb(MtpConnection* c) {
    // The URL stays below the web root: no "..", no drive, no absolute path of its own.
    const auto url = normalisePath(c->path);
    if (c->path.empty() || !url || url->find(':') != std::string::npos) {
        close(c, true);
        return false;
    }
    std::string path = folderWithSlash(webRoot_);
    size_t start = 0;
    while (start < url->size()) {
        size_t end = url->find('/', start);
        if (end == std::string::npos) end = url->size();
        // Empty components are dropped: "/a//b.html" under "/WebPages" becomes
        // "/WebPages/a/b.html/", and the last slash is taken off below.
        if (end > start) path.append(*url, start, end - start).append("/");
        start = end + 1;
    }
    // Nothing was appended, as for "/": the URL names only the root itself.
    if (path.size() <= folderWithSlash(webRoot_).size()) {
        close(c, true);
        return false;
    }
    path.pop_back();
    c->path = path;
    long long size = 0;
    platform::UniqueFd fd = openRegular(path, &size);
    const auto real = fd ? platform::realPathOf(fd.get()) : std::nullopt;
    // The URL's text was checked above; this catches a link below the web root that leads out of
    // it.
    if (!real || !realPathBelow(*real, webRoot_)) {
        if (events_) events_->mtpOpenFailed(path);
        if (isConnectionAlive(c)) close(c, true);
        return false;
    }
    // No MTP header goes before a web file; the bytes start at once and closing the connection
    // marks their end.
    return beginStream(c, std::move(fd), size);
}

bool MtpServer::sendText(MtpConnection* c, std::string_view text, bool moreFollows) {
    // Earlier text is still waiting, so this must queue behind it to keep the order. The write
    // watch sends both.
    if (!c->pending.empty()) {
        c->pending.append(text);
        return true;
    }
    const ssize_t n = ::send(c->socket.get(), text.data(), text.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT | (moreFollows ? MSG_MORE : 0));
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            logSocketError("send() - SendText()", errno);
            close(c, true);
            return false;
        }
    } else {
        c->bytesSent += n;
    }
    // Whatever the socket did not take goes out before any file byte.
    const size_t taken = n > 0 ? static_cast<size_t>(n) : 0;
    if (taken < text.size()) {
        c->pending.assign(text.substr(taken));
        armWrite(c, true);
    }
    return true;
}

void MtpServer::setStreaming(MtpConnection* c, bool on) {
    // Makes repeated calls harmless: close switches streaming off again after the end of a file
    // already did, and streaming_ must drop only once.
    if (c->streamCounted == on) return;
    c->streamCounted = on;
    streaming_ += on ? 1 : -1;
}

size_t MtpServer::stepBudget() const {
    // One turn of the loop sends about kRoundBudget in all, so that a posted call or another
    // socket never waits long. A lone upload gets a few chunks a step: the socket, never quite
    // full, keeps taking bytes while the peer reads.
    constexpr size_t kRoundBudget = 2 * 1024 * 1024;
    constexpr size_t kMinStep = 64 * 1024;
    constexpr size_t kMaxStep = 512 * 1024;
    // One upload would get 2 MiB and is cut to 512 KiB; 8 get 256 KiB each; 40 would get about 51
    // KiB and are raised to 64 KiB. max keeps the divisor from being 0.
    return std::clamp(kRoundBudget / static_cast<size_t>(std::max(1, streaming_)), kMinStep, kMaxStep);
}

bool MtpServer::beginStream(MtpConnection* c, platform::UniqueFd fd, long long size) {
    c->file = std::move(fd);  // a file sent earlier on this connection is closed here
    c->fileSize = size;
    c->atEnd = false;
    setStreaming(c, true);
    if (events_) events_->mtpStreamStarted(*c);
    // The mtpStreamStarted handler may have closed the connection.
    if (!isConnectionAlive(c)) return false;
    return stream(c);
}

// One step of sending: queued text first, then file bytes up to a budget. Entered when a stream
// begins, from the write watch and from the resume timer. It leaves with the write watch on, the
// timer pending, the file at its end or the connection closed.
bool MtpServer::stream(MtpConnection* c) {
    c->lastActivity = platform::tickMs();
    if (!c->pending.empty()) {
        const ssize_t n = ::send(c->socket.get(), c->pending.data(), c->pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            logSocketError("send()", errno);
            close(c, true);
            return false;
        }
        if (n > 0) {
            c->bytesSent += n;
            c->pending.erase(0, static_cast<size_t>(n));
        }
        if (!c->pending.empty()) {
            armWrite(c, true);
            return true;
        }
    }
    if (!c->file || c->atEnd) {
        armWrite(c, false);
        return takeRequests(c);
    }
    size_t budget = stepBudget();
    if (rateLimit_ > 0) {
        // A bucket of bytes: a tenth of a second's worth to start with, refilled by the time
        // passed, never holding more than one second's worth.
        const uint32_t now = platform::tickMs();
        if (!c->rateStarted) {
            c->rateStarted = true;
            c->allowance = rateLimit_ / 10;
            c->refilled = now;
        }
        // For 100000 bytes a second the bucket starts with 10000, and 50 ms add 5000. When the
        // division gives 0, `refilled` stays put, so short intervals add up instead of being lost.
        const long long credit = rateLimit_ * std::min<uint32_t>(now - c->refilled, 1000) / 1000;
        if (credit > 0) {
            c->allowance = std::min(rateLimit_, c->allowance + credit);
            c->refilled = now;
        }
        if (c->allowance <= 0) {
            waitForAllowance(c);
            return true;
        }
        budget = static_cast<size_t>(std::min<long long>(c->allowance, static_cast<long long>(budget)));
    }
    for (;;) {
        // sendfile gets a copy of the position and leaves the file's own offset alone; c->position
        // moves only by what was really sent, so an interrupted step resumes at the right byte.
        off_t offset = static_cast<off_t>(c->position);
        const ssize_t n = offset < 0 ? 0 : ::sendfile(c->socket.get(), c->file.get(), &offset, std::min(kSendChunk, budget));
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                armWrite(c, true);
                return true;
            }
            if (errno == EINTR) continue;
            logSocketError("send()", errno);
            close(c, true);
            return false;
        }
        // The budget is at least 1 here, so 0 means the end of the file, also when it has become
        // shorter than the size announced.
        if (n == 0) {
            c->atEnd = true;
            setStreaming(c, false);
            armWrite(c, false);
            if (c->kind == kMtpWeb) {
                close(c, true);
                return false;
            }
            return takeRequests(c);
        }
        c->position += n;
        c->bytesSent += n;
        if (rateLimit_ > 0) c->allowance -= n;
        // A short count does not end the step: the loop goes on with the rest of the budget until
        // it is used up, the socket is full or the file ends.
        if (static_cast<size_t>(n) >= budget) {
            if (rateLimit_ > 0 && c->allowance <= 0)
                waitForAllowance(c);
            else
                armWrite(c, true);  // yield to the other connections; the watch brings this one back
            return true;
        }
        budget -= static_cast<size_t>(n);
    }
}

void MtpServer::waitForAllowance(MtpConnection* c) {
    // The socket need not be watched meanwhile; the timer brings the connection back.
    armWrite(c, false);
    // At most one timer per connection. The callback clears the id before streaming, because this
    // timer fires once and stream may need to set a new one or close the connection, which would
    // otherwise remove a spent timer.
    if (!c->resumeTimer)
        c->resumeTimer = loop_->addTimer(50, false, [this, c] {
            c->resumeTimer = 0;
            stream(c);
        });
}

void MtpServer::armWrite(MtpConnection* c, bool on) {
    if (c->writeArmed == on) return;
    c->writeArmed = on;
    loop_->setWatchEnabled(c->writeWatch, on);
}

void MtpServer::armRead(MtpConnection* c, bool on) {
    // After the peer's end of input the socket stays readable for good, so a watch switched on
    // again would fire without pause.
    on = on && !c->inputEnded;
    if (c->readArmed == on) return;
    c->readArmed = on;
    loop_->setWatchEnabled(c->readWatch, on);
}

// The single place where a connection is destroyed; a pointer not in the list is ignored.
void MtpServer::close(MtpConnection* c, bool notify) {
    auto it = std::find_if(connections_.begin(), connections_.end(), [c](const auto& p) { return p.get() == c; });
    if (it == connections_.end()) return;
    // The watches go before the socket, whose descriptor number the system may hand out again at
    // once. The resume timer must go too, as its callback holds the pointer.
    loop_->removeWatch(c->readWatch);
    loop_->removeWatch(c->writeWatch);
    if (c->resumeTimer) loop_->removeTimer(c->resumeTimer);
    c->socket.reset();
    c->file.reset();
    setStreaming(c, false);
    // The connection is still in the list and its fields can be read, but its socket and file are
    // already closed.
    if (notify && events_) events_->mtpClosing(*c);
    connections_.erase(it);
}

// ---- the process's server ------------------------------------------------------------------

MtpServer& mtp_server() {
    // Never destroyed: the loop it runs on may be gone by the time statics are torn down.
    static MtpServer* server = new MtpServer;
    return *server;
}

// These functions forward to the one process-wide server, which is created on first use.
int mtp_start_service(const MtpServiceParams& params) { return mtp_server().start(params) ? 1 : 0; }
void mtp_stop_service() { mtp_server().stop(); }
void mtp_on_timer() { mtp_server().onTimer(); }
void mtp_set_max_uploads(int n) { mtp_server().setMaxUploads(n); }
int mtp_get_max_uploads() { return mtp_server().maxUploads(); }
void mtp_set_refuse_connections(bool on) { mtp_server().setRefuseConnections(on); }
void mtp_set_ban_get_library(bool on) { mtp_server().setBanGetLibrary(on); }
// The database is consulted at each file request, so it must outlive its use here or be replaced
// first; with null, only the served folders count.
void mtp_set_library_database(CMP3Database* db) { mtp_server().setLibraryDatabase(db); }
void mtp_set_library_file(const std::string& path) { mtp_server().setLibraryFile(path); }
int mtp_active_upload_count() { return mtp_server().activeUploadCount(); }
bool mtp_is_connection_alive(const MtpConnection* conn) { return mtp_server().isConnectionAlive(conn); }
void mtp_close_connection(MtpConnection* conn) { mtp_server().closeConnection(conn); }

}  // namespace tn::sharing
