/*
 * Lets the processes of one user find each other's message windows and call them over Unix stream
 * sockets, one socket file per window in the WinBusFolder directory. A BusWindow publishes its
 * socket and hands its shared State to the process's single Listener thread, which reads one
 * request per connection and queues handler calls on the window's UiDispatcher. Callers turn a
 * handle into a path through PathCache and make one call through exchange. The listener thread
 * answers INFO and POST itself, while a SEND stays open until the handler's result comes back
 * through Listener::finish.
 */
#include "platform/WinBus.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Folders.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace tn::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes before the payload: 4 magic, 2 version, 2 op, 4 msg, 4 length, then 8 each for wParam,
// lParam and dwData, 40 in all. encodeFrame and decodeHeader both depend on this order.
constexpr size_t kHeaderSize = 40;
constexpr uint16_t kVersion = 1;
// 16 MiB. decodeHeader refuses a larger length before anything is allocated for it; exactly 16 MiB
// passes.
constexpr uint32_t kMaxPayload = 16u << 20;
constexpr uint16_t kOpInfo = 1;
constexpr uint16_t kOpPost = 2;
constexpr uint16_t kOpSend = 3;
// Added to the request's op in an answer: the reply to kOpSend carries 0x8003, and exchange treats
// any other op as a failed call.
constexpr uint16_t kOpReply = 0x8000;
// Connecting, INFO and POST answer within this; silence means no window.
constexpr int kBoundMs = 1000;
// A client that stops sending its request or taking its reply for this long is dropped.
constexpr auto kRequestIdle = std::chrono::seconds(10);
// Connections served at once; more wait in the socket's backlog.
constexpr size_t kMaxConnections = 512;
// The class part of a socket's file name; longer ones end in a hash.
constexpr size_t kMaxClassName = 48;

// length is filled in by decodeHeader; encodeFrame ignores it and writes the payload's size. An
// INFO reply reuses the fields: wParam holds the creation time, lParam the pid and bit 0 of dwData
// the visibility.
struct Header {
    uint16_t op = 0;
    uint32_t msg = 0;
    uint32_t length = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t dwData = 0;
};

// Least significant byte first, whatever the host's byte order: 0x0102 with bytes = 2 is appended
// as 02 01.
void putLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Starts at the last, most significant byte: 02 01 gives 1, then (1 << 8) | 2 = 0x0102. The cast
// to uint8_t keeps a negative char from sign-extending over the bytes already gathered.
uint64_t getLe(const char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return v;
}

std::string encodeFrame(const Header& h, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderSize + payload.size());
    out += "TNWB";
    putLe(out, kVersion, 2);
    putLe(out, h.op, 2);
    putLe(out, h.msg, 4);
    putLe(out, payload.size(), 4);
    putLe(out, h.wParam, 8);
    putLe(out, uint64_t(h.lParam), 8);
    putLe(out, h.dwData, 8);
    out.append(payload);
    return out;
}

// The header of a frame; nullopt for a wrong magic, version or a length above the limit.
std::optional<Header> decodeHeader(const char* p) {
    if (std::memcmp(p, "TNWB", 4) != 0 || getLe(p + 4, 2) != kVersion)
        return std::nullopt;
    Header h;
    h.op = uint16_t(getLe(p + 6, 2));
    h.msg = uint32_t(getLe(p + 8, 4));
    h.length = uint32_t(getLe(p + 12, 4));
    h.wParam = getLe(p + 16, 8);
    h.lParam = int64_t(getLe(p + 24, 8));
    h.dwData = getLe(p + 32, 8);
    if (h.length > kMaxPayload)
        return std::nullopt;
    return h;
}

// Keeps leading zeros, so 31 gives 000000000000001f. handleFromName demands exactly 16 lowercase
// digits and PathCache::find compares the text itself, so width and case must stay as they are.
std::string hex16(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        s[size_t(i)] = digits[v & 15];
    return s;
}

// Escaping and shortening can change the class name, so a matching prefix is only a hint;
// FindWindow checks the full name through INFO.
std::string classPrefix(std::string_view className) {
    return escapeFileName(asciiLower(className), kMaxClassName) + ".";
}

uint64_t randomHandle() {
    // The loop draws again on 0, because 0 means no window throughout.
    uint64_t v = 0;
    while (v == 0) {
        if (::getrandom(&v, sizeof v, 0) != ssize_t(sizeof v)) {
            // No entropy source: the time and our pid still make collisions unlikely, and a
            // name in use fails the bind, which draws again.
            static std::atomic<uint64_t> counter{0};
            v = uint64_t(Clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull ^
                (uint64_t(::getpid()) << 32) ^ ++counter;
        }
    }
    return v;
}

// The monotonic clock is shared by the processes of one boot and does not jump when the wall clock
// is set, so FindWindow can compare creation times from different processes.
uint64_t monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

int msLeft(Clock::time_point deadline) {
    // Rounded up, so 0.2 ms left becomes 1 and a poll does not end just short of the deadline. A
    // deadline already passed gives 0, since poll would take a negative number as for ever.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

// The address of `name` in `dir`: the plain path when it fits sun_path, else the path through
// /proc/self/fd of an open handle of the folder, kept in dirFd for as long as the address is
// used.
bool socketAddress(const std::filesystem::path& dir, const std::string& name, UniqueFd& dirFd,
                   sockaddr_un& addr, socklen_t& len) {
    // Zeroing also supplies the NUL that len counts; the memcpy below copies none.
    addr = {};
    addr.sun_family = AF_UNIX;
    std::string path = (dir / name).string();
    // The NUL must fit too, hence >=: with the 108 bytes of sun_path on Linux, a path of 107
    // characters is used directly and one of 108 goes through the folder handle.
    if (path.size() >= sizeof addr.sun_path) {
        if (!dirFd)
            dirFd.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dirFd)
            return false;
        path = "/proc/self/fd/" + std::to_string(dirFd.get()) + "/" + name;
        if (path.size() >= sizeof addr.sun_path) {
            // Callers read errno as the reason, and no system call has failed on this branch to
            // set it.
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// Waits until fd is ready for `events` or the deadline (none: for ever) passed.
bool waitReady(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        // The time left is worked out anew each round, so signals that interrupt poll do not
        // extend the wait.
        pollfd pfd{fd, events, 0};
        const int rc = ::poll(&pfd, 1, deadline ? msLeft(*deadline) : -1);
        // A hang-up or error counts as ready too; the caller's next send or recv then meets it.
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// The deadline covers the whole call, not each piece. MSG_DONTWAIT leaves the waiting to waitReady
// even on a blocking socket such as the one in exchange, and MSG_NOSIGNAL turns a vanished peer
// into an error instead of a SIGPIPE.
bool sendAll(int fd, std::string_view bytes, std::optional<Clock::time_point> deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            bytes.remove_prefix(size_t(n));
        else if (errno == EAGAIN ? !waitReady(fd, POLLOUT, deadline) : errno != EINTR)
            return false;
    }
    return true;
}

// Reads exactly size bytes; false on end of stream, error or the deadline.
bool recvAll(int fd, char* out, size_t size, std::optional<Clock::time_point> deadline) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
        if (n > 0) {
            out += n;
            size -= size_t(n);
        } else if (n == 0 || (errno == EAGAIN ? !waitReady(fd, POLLIN, deadline) : errno != EINTR)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- window state ------------------------------------------------------------------------

struct BusWindow::State {
    // The fields from here to listenFd are set before Listener::add publishes the State and stay
    // unchanged, apart from what they point to, so other threads read them without the mutex.
    std::string className;
    HWND hwnd = 0;
    uint64_t created = 0;
    Handler handler;
    // Not owned. It must outlive the BusWindow, because the listener thread may post to it until
    // the destructor has set closed.
    UiDispatcher* dispatcher = nullptr;
    std::filesystem::path path;
    UniqueFd listenFd;
    std::atomic<bool> visible{false};

    mutable std::mutex mutex;  // caption, closed
    std::string caption;
    // Set once, by the destructor. Posting checks it under the same lock, so a call is either
    // queued before the window closes or refused.
    bool closed = false;

    // Runs the handler on the UI thread; a closed window's messages are dropped.
    std::optional<LRESULT> deliver(const BusMessage& m) {
        {
            // Released before the handler runs, so the handler can read or set the caption without
            // deadlocking on this non-recursive mutex.
            std::lock_guard lock(mutex);
            if (closed)
                return std::nullopt;
        }
        try {
            return handler(m);
        } catch (...) {
            // An exception stays out of the dispatcher and counts as a handled call with result 0,
            // which a sender cannot tell from a handler that returned 0.
            return LRESULT(0);
        }
    }
};

namespace {

using State = BusWindow::State;

// The process's listener thread and its table of live windows.
class Listener {
public:
    static Listener& instance() {
        // Never destroyed: windows may close while the process exits.
        static Listener* listener = new Listener();
        return *listener;
    }

    // False when the eventfd could not be made. No thread runs then and remove would wait for
    // ever, so BusWindow's constructor checks this before it registers a window.
    bool ok() const { return bool(wake_); }

    void add(const std::shared_ptr<State>& window) {
        std::lock_guard lock(mutex_);
        added_.push_back(window);
        local_[window->hwnd] = window;
        wake();
    }

    // Returns once the thread no longer serves the window and its calls are ended.
    void remove(const std::shared_ptr<State>& window) {
        std::unique_lock lock(mutex_);
        local_.erase(window->hwnd);
        removed_.push_back(window);
        // Waits until the thread has done at least this many removals: if tickets 4 and 5 are
        // taken in one batch, removeDone_ becomes 5 and both callers return. The listener thread
        // itself must not call this, as it would wait for its own work.
        const uint64_t ticket = ++removeRequests_;
        wake();
        removedCv_.wait(lock, [&] { return removeDone_ >= ticket; });
    }

    // The result of a SEND, or nullopt to close the call without one (window gone).
    void finish(uint64_t conn, std::optional<LRESULT> result) {
        // Only queues the result. conns_ belongs to the listener thread, which acts on the entry
        // in takeRequests.
        std::lock_guard lock(mutex_);
        finished_.emplace_back(conn, result);
        wake();
    }

    std::shared_ptr<State> local(HWND hwnd) {
        std::lock_guard lock(mutex_);
        auto it = local_.find(hwnd);
        return it == local_.end() ? nullptr : it->second.lock();
    }

private:
    // A connection carries one request: Reading until the frame is complete, then Writing the
    // answer. A SEND is in Waiting between the two, while its handler call is queued or running.
    enum class Stage { Reading, Waiting, Writing };

    struct Connection {
        UniqueFd fd;
        std::shared_ptr<State> window;
        std::string in;
        std::optional<Header> header;
        std::string out;
        size_t sent = 0;
        Stage stage = Stage::Reading;
        // Set on accept, at the start of a reply and whenever bytes move; the idle limit is
        // measured from it.
        Clock::time_point lastProgress;
    };

    // Closes a SEND's connection without a reply when its queued call is dropped unrun.
    struct PendingReply {
        uint64_t conn;
        bool done = false;
        explicit PendingReply(uint64_t c) : conn(c) {}
        ~PendingReply() {
            if (!done)
                Listener::instance().finish(conn, std::nullopt);
        }
    };

    // The thread starts in the body, after all members are initialised, because run uses them at
    // once.
    Listener() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_)
            std::thread([this] { run(); }).detach();
    }

    void wake() {
        const uint64_t one = 1;
        // The result can be ignored: if the counter is too full to add to, the eventfd is already
        // readable and the thread wakes anyway.
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;  // connection of each pollfd after the windows
        for (;;) {
            // Comes first because it changes windows_ and conns_, which fds then mirrors: slot 0
            // is the eventfd, then the windows, then the connections. With 2 windows, ids[0]
            // belongs to fds[3]. windows_ stays fixed until the next round, so these positions
            // hold.
            takeRequests();
            fds.clear();
            ids.clear();
            fds.push_back({wake_.get(), POLLIN, 0});
            const bool accepting = conns_.size() < kMaxConnections;
            // At the limit the listening sockets are polled for nothing; otherwise a waiting
            // backlog would make poll return at once, over and over.
            for (const auto& w : windows_)
                fds.push_back({w->listenFd.get(), short(accepting ? POLLIN : 0), 0});
            int timeout = -1;
            for (const auto& [id, c] : conns_) {
                short events = 0;  // Waiting: only a hang-up is reported
                if (c.stage != Stage::Waiting) {
                    events = c.stage == Stage::Reading ? POLLIN : POLLOUT;
                    // The nearest idle limit sets the time-out: connections quiet for 4 s and 7 s
                    // have 6000 and 3000 ms left, so poll waits at most 3000. With none but
                    // Waiting connections it stays -1.
                    const int left = msLeft(c.lastProgress + kRequestIdle);
                    timeout = timeout < 0 ? left : std::min(timeout, left);
                }
                fds.push_back({c.fd.get(), events, 0});
                ids.push_back(id);
            }
            const int rc = ::poll(fds.data(), fds.size(), timeout);
            if (rc < 0 && errno != EINTR)
                continue;
            // Reading resets the counter, so several wakes cost one round. A request queued before
            // the next takeRequests is picked up there, and one queued after it makes the eventfd
            // readable again.
            if (fds[0].revents) {
                uint64_t v;
                [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &v, sizeof v);
            }
            for (size_t i = 0; i < windows_.size(); ++i) {
                if (fds[1 + i].revents & POLLIN)
                    acceptAll(windows_[i]);
            }
            const size_t base = 1 + windows_.size();
            for (size_t i = 0; i < ids.size(); ++i)
                serve(ids[i], fds[base + i].revents);
            dropIdle();
        }
    }

    void takeRequests() {
        std::vector<std::shared_ptr<State>> added, removed;
        std::vector<std::pair<uint64_t, std::optional<LRESULT>>> finished;
        uint64_t removeTicket;
        {
            // One lock covers all the swaps, so removeTicket matches exactly the removals in this
            // batch, and the work below runs without holding up other threads.
            std::lock_guard lock(mutex_);
            added.swap(added_);
            removed.swap(removed_);
            finished.swap(finished_);
            removeTicket = removeRequests_;
        }
        // Additions go before removals, so a window added and removed within one batch does not
        // stay in windows_.
        for (auto& w : added)
            windows_.push_back(std::move(w));
        for (const auto& w : removed) {
            std::erase(windows_, w);
            // Closing these sockets also ends the calls of waiting senders: they meet the end of
            // the stream and exchange reports Gone.
            std::erase_if(conns_, [&](const auto& entry) { return entry.second.window == w; });
        }
        for (const auto& [id, result] : finished) {
            // The connection may be gone already, because the sender hung up or the window was
            // removed. Ids count up and are not reused, so a late result cannot reach another
            // call.
            auto it = conns_.find(id);
            if (it == conns_.end())
                continue;
            if (!result) {
                conns_.erase(it);
                continue;
            }
            Header h;
            h.op = kOpReply | kOpSend;
            h.msg = it->second.header->msg;
            h.lParam = *result;
            if (!reply(it->second, h, {}))
                conns_.erase(it);
        }
        // Announced only now, when windows_ and conns_ have let go of the window, because the
        // destructor waiting in remove relies on that.
        if (!removed.empty()) {
            std::lock_guard lock(mutex_);
            removeDone_ = removeTicket;
            removedCv_.notify_all();
        }
    }

    void acceptAll(const std::shared_ptr<State>& window) {
        // Ends when the non-blocking accept has nothing more to give or the table is full; in the
        // second case the rest stays in the backlog.
        while (conns_.size() < kMaxConnections) {
            UniqueFd fd(::accept4(window->listenFd.get(), nullptr, nullptr,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd)
                return;
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
                cred.uid != ::geteuid())
                continue;  // not our user: closed unheard
            Connection c;
            c.fd = std::move(fd);
            c.window = window;
            c.lastProgress = Clock::now();
            conns_.emplace(++nextId_, std::move(c));
        }
    }

    void serve(uint64_t id, short revents) {
        auto it = conns_.find(id);
        if (it == conns_.end() || revents == 0)
            return;
        Connection& c = it->second;
        // A hang-up is handled by reading as well, since the last bytes may arrive together with
        // it; recv reports the end once they are used up.
        if (c.stage == Stage::Reading && (revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!readRequest(id, c))
                conns_.erase(id);
            return;
        }
        if (c.stage == Stage::Writing && (revents & (POLLOUT | POLLHUP | POLLERR))) {
            if (!flush(c))
                conns_.erase(id);
            return;
        }
        if (revents & (POLLHUP | POLLERR))
            conns_.erase(id);  // the sender gave up waiting; the handler's result is dropped
    }

    // Reads what has arrived; false when the connection is to be closed.
    bool readRequest(uint64_t id, Connection& c) {
        for (;;) {
            // 40 until the header is decoded, then 40 plus its length, so a SEND with 5 payload
            // bytes is complete at 45.
            const size_t want = c.header ? kHeaderSize + c.header->length : kHeaderSize;
            if (c.in.size() == want)
                break;
            const size_t have = c.in.size();
            // Grows by at most 1 MiB per recv, so a header that announces 16 MiB does not claim
            // that memory before the bytes come.
            const size_t chunk = std::min<size_t>(want - have, 1u << 20);
            c.in.resize(have + chunk);
            const ssize_t n = ::recv(c.fd.get(), c.in.data() + have, chunk, 0);
            if (n <= 0) {
                c.in.resize(have);
                if (n < 0 && errno == EINTR)
                    continue;
                return n < 0 && errno == EAGAIN;  // end of stream or error: drop
            }
            c.in.resize(have + size_t(n));
            c.lastProgress = Clock::now();
            if (!c.header && c.in.size() == kHeaderSize) {
                // Only SEND carries a payload; anything else is not one of our clients.
                c.header = decodeHeader(c.in.data());
                if (!c.header || (c.header->op != kOpSend && c.header->length != 0) ||
                    (c.header->op != kOpInfo && c.header->op != kOpPost &&
                     c.header->op != kOpSend))
                    return false;
            }
        }
        return handleRequest(id, c);
    }

    bool handleRequest(uint64_t id, Connection& c) {
        const Header& req = *c.header;
        const std::shared_ptr<State>& w = c.window;
        Header h;
        h.op = kOpReply | req.op;
        h.msg = req.msg;
        switch (req.op) {
        case kOpInfo: {
            std::string payload = w->className;
            // queryInfo splits at the first NUL, so the caption may contain more of them.
            payload += '\0';
            {
                std::lock_guard lock(w->mutex);
                payload += w->caption;
            }
            h.lParam = ::getpid();
            h.dwData = w->visible.load() ? 1 : 0;
            h.wParam = w->created;
            return reply(c, h, payload);
        }
        case kOpPost: {
            BusMessage m{req.msg, req.wParam, req.lParam, req.dwData, {}, false};
            // Held over both the check and the post, so the destructor cannot set closed in
            // between and have a call posted after it.
            std::lock_guard lock(w->mutex);
            if (w->closed)
                return false;
            // The call shares ownership of the State, which therefore outlives the window while
            // the call is queued; deliver then sees closed and drops the message.
            w->dispatcher->post([w, m] { w->deliver(m); });
            h.lParam = 1;
            return reply(c, h, {});
        }
        case kOpSend: {
            // The bytes move into storage owned by the queued call, because the connection may be
            // erased while the handler still reads its payload.
            auto frame = std::make_shared<std::string>(std::move(c.in));
            c.in = {};
            c.stage = Stage::Waiting;
            // Shared, so copies of the queued call have a single PendingReply, whose destructor
            // acts when the last of them goes.
            auto pending = std::make_shared<PendingReply>(id);
            std::lock_guard lock(w->mutex);
            if (w->closed) {
                // Returning false already closes the connection, so the destructor has nothing to
                // ask for.
                pending->done = true;
                return false;
            }
            // Runs outside the listener thread and touches no Connection: req is captured as a
            // copy and the result goes back by id.
            w->dispatcher->post([w, req, frame, pending] {
                const std::string_view payload = std::string_view(*frame).substr(kHeaderSize);
                BusMessage m{req.msg, req.wParam, req.lParam, req.dwData, payload, true};
                const auto result = w->deliver(m);
                pending->done = true;
                Listener::instance().finish(pending->conn, result);
            });
            return true;
        }
        default:
            return false;
        }
    }

    // Starts a reply and writes what the socket takes now; false when the call is over (all
    // written, or the peer gone) and the connection can be closed.
    bool reply(Connection& c, const Header& h, std::string_view payload) {
        c.out = encodeFrame(h, payload);
        c.sent = 0;
        c.stage = Stage::Writing;
        c.lastProgress = Clock::now();
        return flush(c);
    }

    // Writes more of the reply; false once it is all written or the peer is gone.
    bool flush(Connection& c) {
        while (c.sent < c.out.size()) {
            const ssize_t n =
                ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += size_t(n);
                c.lastProgress = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A full send buffer is not a failure: the connection stays in Writing and goes on at
            // the next POLLOUT.
            return n < 0 && errno == EAGAIN;
        }
        return false;
    }

    void dropIdle() {
        const auto now = Clock::now();
        std::erase_if(conns_, [&](const auto& entry) {
            // Waiting is exempt, because a handler may take longer than kRequestIdle to answer.
            return entry.second.stage != Stage::Waiting &&
                   now - entry.second.lastProgress >= kRequestIdle;
        });
    }

    UniqueFd wake_;

    // Guards the members down to local_, which other threads share with the listener thread.
    std::mutex mutex_;
    std::condition_variable removedCv_;
    std::vector<std::shared_ptr<State>> added_;
    std::vector<std::shared_ptr<State>> removed_;
    std::vector<std::pair<uint64_t, std::optional<LRESULT>>> finished_;
    uint64_t removeRequests_ = 0;
    uint64_t removeDone_ = 0;
    // Lets send call the handler directly on the window's own UI thread. Weak, so the table does
    // not keep a State alive.
    std::map<HWND, std::weak_ptr<State>> local_;

    // The thread's own.
    std::vector<std::shared_ptr<State>> windows_;
    std::map<uint64_t, Connection> conns_;
    uint64_t nextId_ = 0;
};

// ---- client side -------------------------------------------------------------------------

// Where each handle's socket was found; a handle's file never changes its name.
class PathCache {
public:
    std::optional<std::filesystem::path> find(HWND hwnd) {
        {
            std::lock_guard lock(mutex_);
            auto it = paths_.find(hwnd);
            if (it != paths_.end())
                return it->second;
        }
        const std::filesystem::path dir = WinBusFolder();
        if (dir.empty() || hwnd == 0)
            return std::nullopt;
        // The handle ends the file name, so class and pid are not needed: handle 31 matches a name
        // ending in .000000000000001f. The folder is scanned without the lock, so other look-ups
        // need not wait for it.
        const std::string suffix = "." + hex16(hwnd);
        std::optional<std::filesystem::path> found;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string_view name = e->d_name;
                if (name.size() > suffix.size() && name[0] != '.' && name.ends_with(suffix)) {
                    found = dir / std::string(name);
                    break;
                }
            }
            ::closedir(d);
        }
        if (found)
            remember(hwnd, *found);
        return found;
    }

    void remember(HWND hwnd, const std::filesystem::path& path) {
        std::lock_guard lock(mutex_);
        // A simple bound: at 256 entries the table is emptied, which costs later look-ups a folder
        // scan but loses nothing else.
        if (paths_.size() >= 256)
            paths_.clear();
        paths_[hwnd] = path;
    }

    void forget(HWND hwnd) {
        std::lock_guard lock(mutex_);
        paths_.erase(hwnd);
    }

private:
    std::mutex mutex_;
    std::map<HWND, std::filesystem::path> paths_;
};

PathCache& pathCache() {
    static PathCache* cache = new PathCache();
    return *cache;
}

// NoWindow covers a window that could not be reached or did not answer in time. Gone is used for
// calls without a time limit that break after connecting, when the handler may already have run.
enum class Outcome { Ok, NoWindow, Stale, Gone };

// One call: connect (bounded), send the request, read the reply. replyBound nullopt waits
// as long as it takes. Stale: nobody listens on the file.
Outcome exchange(const std::filesystem::path& path, const Header& request,
                 std::string_view payload, std::optional<int> replyBoundMs, Header& reply,
                 std::string* replyPayload) {
    UniqueFd dirFd;
    sockaddr_un addr;
    socklen_t len = 0;
    if (!socketAddress(path.parent_path(), path.filename().string(), dirFd, addr, len))
        return Outcome::NoWindow;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return Outcome::NoWindow;
    // A Unix connect waits on a full backlog for up to the send time-out.
    const timeval tv{kBoundMs / 1000, (kBoundMs % 1000) * 1000};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len);
    } while (rc != 0 && errno == EINTR);
    // A refusal is what marks a file as stale. A time-out on a full backlog gives NoWindow
    // instead, so the file of a busy window is not deleted.
    if (rc != 0)
        return errno == ECONNREFUSED ? Outcome::Stale : Outcome::NoWindow;
    dirFd.reset();

    const auto bound = [](std::optional<int> ms) -> std::optional<Clock::time_point> {
        if (!ms)
            return std::nullopt;
        return Clock::now() + std::chrono::milliseconds(*ms);
    };
    const bool waits = !replyBoundMs;
    const Outcome lost = waits ? Outcome::Gone : Outcome::NoWindow;
    // One deadline for sending and reading together: of 1000 ms, a request that takes 300 to send
    // leaves 700 for the reply.
    const auto deadline = bound(replyBoundMs);
    if (!sendAll(fd.get(), encodeFrame(request, payload), deadline))
        return lost;
    char head[kHeaderSize];
    if (!recvAll(fd.get(), head, kHeaderSize, deadline))
        return lost;
    const auto h = decodeHeader(head);
    if (!h || h->op != (kOpReply | request.op))
        return lost;
    reply = *h;
    if (h->length > 0) {
        std::string body(h->length, '\0');
        if (!recvAll(fd.get(), body.data(), body.size(), deadline))
            return lost;
        if (replyPayload)
            *replyPayload = std::move(body);
    }
    return Outcome::Ok;
}

struct Answer {
    WindowInfo info;
    uint64_t created = 0;
};

// INFO from the socket at path; a file nobody listens on is removed.
std::optional<Answer> queryInfo(const std::filesystem::path& path, HWND hwnd) {
    Header req;
    req.op = kOpInfo;
    Header rep;
    std::string payload;
    const Outcome o = exchange(path, req, {}, kBoundMs, rep, &payload);
    if (o == Outcome::Stale) {
        ::unlink(path.c_str());
        pathCache().forget(hwnd);
    }
    if (o != Outcome::Ok)
        return std::nullopt;
    // Edit, NUL, Hello gives class Edit and caption Hello. With an empty caption the NUL is the
    // last byte, and substr(nul + 1) is then empty, not out of range.
    const size_t nul = payload.find('\0');
    if (nul == std::string::npos)
        return std::nullopt;
    Answer a;
    a.info.hwnd = hwnd;
    a.info.className = payload.substr(0, nul);
    a.info.caption = payload.substr(nul + 1);
    a.info.pid = pid_t(rep.lParam);
    a.info.visible = (rep.dwData & 1) != 0;
    a.created = rep.wParam;
    return a;
}

// "<class>.<pid>.<16 hex digits>": the handle, or 0 for any other name.
HWND handleFromName(std::string_view name, std::string_view prefix) {
    // 18 is the shortest tail: one pid digit, a dot and 16 hex digits. For prefix "edit." and name
    // "edit.12.000000000000001f" the rest has 19 characters with its dot at 2, so 19 - 2 - 1 = 16
    // digits follow and the handle is 31.
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 18)
        return 0;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || rest.size() - dot - 1 != 16)
        return 0;
    for (char c : rest.substr(0, dot)) {
        if (c < '0' || c > '9')
            return 0;
    }
    HWND h = 0;
    for (char c : rest.substr(dot + 1)) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return 0;
        h = (h << 4) | uint64_t(v);
    }
    return h;
}

}  // namespace

// ---- BusWindow ---------------------------------------------------------------------------

BusWindow::BusWindow(std::string className, std::string caption, Handler handler,
                     UiDispatcher& dispatcher)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.className = std::move(className);
    s.caption = std::move(caption);
    s.handler = std::move(handler);
    s.dispatcher = &dispatcher;
    s.created = monotonicNs();

    Listener& listener = Listener::instance();
    const std::filesystem::path dir = WinBusFolder();
    if (dir.empty() || !listener.ok()) {
        // hwnd stays 0 after this and the later failures, which tells the destructor that nothing
        // was registered.
        lastError_ = dir.empty() ? EACCES : EMFILE;
        return;
    }
    UniqueFd dirFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!dirFd || !fd) {
        lastError_ = errno;
        return;
    }
    // Bound under a name no look-up reads, listening, then renamed into place: a finder never
    // meets the file before it accepts calls (and never takes it for a stale one).
    for (int attempt = 0;; ++attempt) {
        const HWND hwnd = randomHandle();
        if (listener.local(hwnd))
            continue;
        const std::string temp = ".new-" + hex16(hwnd);
        sockaddr_un addr;
        socklen_t len = 0;
        if (!socketAddress(dir, temp, dirFd, addr, len)) {
            lastError_ = errno;
            return;
        }
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
            // A name in use is retried while attempt is 0 to 7; at 8 the error is kept. A failed
            // bind leaves the socket unbound, so the same one can be tried again.
            if (errno == EADDRINUSE && attempt < 8)
                continue;
            lastError_ = errno;
            return;
        }
        const std::string name =
            classPrefix(s.className) + std::to_string(::getpid()) + "." + hex16(hwnd);
        if (::fchmodat(dirFd.get(), temp.c_str(), 0600, 0) != 0 ||
            ::listen(fd.get(), SOMAXCONN) != 0 ||
            ::renameat(dirFd.get(), temp.c_str(), dirFd.get(), name.c_str()) != 0) {
            // Saved before unlinkat can change errno.
            lastError_ = errno;
            ::unlinkat(dirFd.get(), temp.c_str(), 0);
            return;
        }
        s.hwnd = hwnd;
        s.path = dir / name;
        break;
    }
    // Must be in place before add, because the thread polls it as soon as it has the window.
    // Clients that connect in the meantime wait in the backlog.
    s.listenFd = std::move(fd);
    pathCache().remember(s.hwnd, s.path);
    listener.add(state_);
}

// The order matters: closed stops new calls and makes queued ones skip the handler, unlinking
// hides the window from new look-ups, and remove then waits until the listener thread has dropped
// the window and its connections.
BusWindow::~BusWindow() {
    if (state_->hwnd == 0)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    ::unlink(state_->path.c_str());
    pathCache().forget(state_->hwnd);
    Listener::instance().remove(state_);
}

HWND BusWindow::hwnd() const {
    return state_->hwnd;
}

const std::string& BusWindow::className() const {
    return state_->className;
}

std::string BusWindow::caption() const {
    std::lock_guard lock(state_->mutex);
    return state_->caption;
}

void BusWindow::setCaption(std::string caption) {
    std::lock_guard lock(state_->mutex);
    state_->caption = std::move(caption);
}

bool BusWindow::isVisible() const {
    return state_->visible.load();
}

void BusWindow::setVisible(bool visible) {
    state_->visible.store(visible);
}

// ---- look-ups and calls ------------------------------------------------------------------

std::filesystem::path WinBusFolder() {
    return privateRuntimeDir("winbus");
}

HWND FindWindow(std::string_view className, std::optional<std::string_view> caption,
                bool excludeOwnProcess) {
    const std::filesystem::path dir = WinBusFolder();
    if (dir.empty())
        return 0;
    const std::string prefix = classPrefix(className);
    // Names are gathered first and queried afterwards, because queryInfo may unlink stale files
    // and would change the folder while readdir walks it.
    std::vector<std::pair<HWND, std::string>> candidates;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (const HWND h = handleFromName(e->d_name, prefix))
                candidates.emplace_back(h, e->d_name);
        }
        ::closedir(d);
    }
    HWND best = 0;
    uint64_t bestCreated = 0;
    for (const auto& [hwnd, name] : candidates) {
        const auto a = queryInfo(dir / name, hwnd);
        if (!a || !iequals(a->info.className, className) ||
            (caption && !iequals(a->info.caption, *caption)) ||
            (excludeOwnProcess && a->info.pid == ::getpid()))
            continue;
        // The newest window wins: of creation times 500 and 900 the second is returned, whatever
        // order the folder lists them in.
        if (best == 0 || a->created > bestCreated) {
            best = hwnd;
            bestCreated = a->created;
        }
        pathCache().remember(hwnd, dir / name);
    }
    return best;
}

std::optional<WindowInfo> GetWindowInfo(HWND hwnd) {
    const auto path = pathCache().find(hwnd);
    if (!path)
        return std::nullopt;
    auto a = queryInfo(*path, hwnd);
    if (!a)
        return std::nullopt;
    return a->info;
}

// The listener thread answers INFO, so a window whose UI thread is busy still counts as existing.
bool IsWindow(HWND hwnd) {
    return GetWindowInfo(hwnd).has_value();
}

bool IsWindowVisible(HWND hwnd) {
    const auto info = GetWindowInfo(hwnd);
    return info && info->visible;
}

// True means the message was queued in the window's process, not that its handler has run; a
// window that closes first drops it.
bool PostMessage(HWND hwnd, uint32_t msg, uint64_t wParam, int64_t lParam) {
    const auto path = pathCache().find(hwnd);
    if (!path)
        return false;
    Header req;
    req.op = kOpPost;
    req.msg = msg;
    req.wParam = wParam;
    req.lParam = lParam;
    Header rep;
    const Outcome o = exchange(*path, req, {}, kBoundMs, rep, nullptr);
    if (o == Outcome::Stale) {
        ::unlink(path->c_str());
        pathCache().forget(hwnd);
    }
    return o == Outcome::Ok && rep.lParam == 1;
}

namespace {

LRESULT send(HWND hwnd, const Header& req, std::string_view payload, SendResult* how) {
    SendResult dummy;
    SendResult& result = how ? *how : dummy;
    // Set first, so the early returns below report NoWindow unless they store something else.
    result = SendResult::NoWindow;

    // On the window's own UI thread a queued call could never run: call the handler.
    if (const auto local = Listener::instance().local(hwnd);
        local && local->dispatcher->isUiThread()) {
        // The caller's bytes are passed on directly, without a frame. Other threads of this
        // process go through the socket like any foreign sender.
        BusMessage m{req.msg, req.wParam, req.lParam, req.dwData, payload, true};
        const auto r = local->deliver(m);
        if (!r)
            return 0;
        result = SendResult::Done;
        return *r;
    }
    const auto path = pathCache().find(hwnd);
    if (!path)
        return 0;
    Header rep;
    // No reply bound: the caller blocks until the handler answers or the connection breaks.
    switch (exchange(*path, req, payload, std::nullopt, rep, nullptr)) {
    case Outcome::Ok:
        result = SendResult::Done;
        return rep.lParam;
    case Outcome::Stale:
        ::unlink(path->c_str());
        pathCache().forget(hwnd);
        return 0;
    case Outcome::Gone:
        // The handler may have run before the connection broke, so sending again could run it
        // twice.
        result = SendResult::WindowGone;
        return 0;
    case Outcome::NoWindow:
        return 0;
    }
    return 0;
}

}  // namespace

// A result of 0 can come from the handler or from a failed call; how tells them apart.
LRESULT SendMessage(HWND hwnd, uint32_t msg, uint64_t wParam, int64_t lParam, SendResult* how) {
    Header req;
    req.op = kOpSend;
    req.msg = msg;
    req.wParam = wParam;
    req.lParam = lParam;
    return send(hwnd, req, {}, how);
}

LRESULT SendCopyData(HWND hwnd, uint64_t wParam, uint64_t dwData, std::string_view bytes,
                     SendResult* how) {
    // Checked before send picks its route, so the limit is the same for a window on the caller's
    // own thread.
    if (bytes.size() > kMaxPayload) {
        if (how)
            *how = SendResult::NoWindow;
        return 0;
    }
    Header req;
    req.op = kOpSend;
    req.msg = WM_COPYDATA;
    req.wParam = wParam;
    req.dwData = dwData;
    return send(hwnd, req, bytes, how);
}

}  // namespace tn::platform
