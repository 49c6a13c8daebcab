/*
 * Supplies a replaceable millisecond clock, IPv4 parsing and lookup, and TCP and UDP sockets whose
 * waits another thread can end. Socket calls that may wait are bracketed by enter and leave, and
 * wait in poll on both the socket and an eventfd; shutdownAndWake and close signal that eventfd.
 * The mutex guards the eventfd, the count of running calls and the closing flag, while the
 * descriptor and status flags are atomics read without it. Addresses are passed in network byte
 * order, ports in host order. Failures are recorded in lastError_ as errno values.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace tn::platform {

// ---- time ------------------------------------------------------------------------------

namespace {

std::mutex g_tickMutex;
std::function<uint32_t()> g_tickSource;
// Lets tickMs skip the mutex while no source is set.
std::atomic<bool> g_tickOverridden{false};

uint32_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the value wraps after about 49.7 days: 2^32 + 5 ms reads as 5.
    // Differences have to be taken in uint32_t to survive the wrap.
    return uint32_t(ms);
}

}  // namespace

// The source runs with g_tickMutex held, so it must not call tickMs or setTickSource itself: the
// mutex is not recursive.
uint32_t tickMs() {
    if (g_tickOverridden.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_tickMutex);
        // Tested again under the lock, because the source may have been reset after the flag was
        // read.
        if (g_tickSource)
            return g_tickSource();
    }
    return monotonicMs();
}

void setTickSource(std::function<uint32_t()> source) {
    std::lock_guard lock(g_tickMutex);
    g_tickSource = std::move(source);
    g_tickOverridden.store(bool(g_tickSource), std::memory_order_release);
}

void resetTickSource() {
    setTickSource({});
}

// ---- addresses -------------------------------------------------------------------------

std::optional<uint32_t> parseIPv4(std::string_view text) {
    uint32_t host = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
        unsigned value = 0;
        size_t digits = 0;
        // Reads up to four digits, one more than allowed, so that "1234" is refused below by its
        // count; value stays at 9999 or less and cannot overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + unsigned(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        host = (host << 8) | value;
    }
    if (i != text.size())
        return std::nullopt;
    return htonl(host);
}

std::string formatIPv4(uint32_t addr) {
    const uint32_t h = ntohl(addr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (h >> 24) & 255u, (h >> 16) & 255u,
                  (h >> 8) & 255u, h & 255u);
    return buf;
}

std::string bindAddress() {
    const char* value = std::getenv("TAVENORA_BIND_ADDRESS");
    if (!value || !*value)
        return "0.0.0.0";
    if (!parseIPv4(value)) {
        // Callers may ask repeatedly; the exchange lets the message out once per process, even
        // with several threads.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            std::fprintf(stderr, "tavenora: TAVENORA_BIND_ADDRESS \"%s\" is not an IPv4 address; "
                                 "using 0.0.0.0\n", value);
        return "0.0.0.0";
    }
    return value;
}

uint32_t bindAddressIPv4() {
    // bindAddress returns only text that parseIPv4 accepts, so the fallback merely completes the
    // expression.
    return parseIPv4(bindAddress()).value_or(htonl(INADDR_ANY));
}

int defaultHttpPort() {
    constexpr int kHttp = 80;
    const char* v = std::getenv("TAVENORA_HTTP_PORT");
    if (!v || !*v)
        return kHttp;
    int port = 0;
    const char* end = v + std::char_traits<char>::length(v);
    const auto [p, ec] = std::from_chars(v, end, port);
    // The whole text has to be a number: "80x" stops before end, " 80" fails at once, and 0 or
    // 70000 is out of range. Each of these gives the default port, with no message.
    if (ec != std::errc{} || p != end || port <= 0 || port > 65535)
        return kHttp;
    return port;
}

// Dotted text is answered at once, without a thread. Otherwise the caller waits up to timeoutMs,
// and a timeout, a failed lookup and a thread that cannot be started all return nullopt.
std::optional<uint32_t> resolveIPv4(const std::string& host, uint32_t timeoutMs) {
    if (auto dotted = parseIPv4(host))
        return dotted;
    if (host.empty())
        return std::nullopt;

    // getaddrinfo cannot be bounded: it runs on its own thread, and a late answer is dropped.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::optional<uint32_t> result;
    };
    // Shared by the caller and the detached thread: whichever finishes last frees it, so a lookup
    // that outlives the timeout still writes to live memory.
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            std::optional<uint32_t> found;
            if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
                for (addrinfo* ai = list; ai; ai = ai->ai_next) {
                    if (ai->ai_family == AF_INET && ai->ai_addr) {
                        // Copied out before freeaddrinfo releases the list it points into.
                        found = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
                        break;
                    }
                }
                freeaddrinfo(list);
            }
            std::lock_guard lock(lookup->mutex);
            lookup->result = found;
            lookup->done = true;
            lookup->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock lock(lookup->mutex);
    // The predicate covers an answer that arrived before the wait began, as well as spurious
    // wakeups.
    lookup->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->done; });
    return lookup->done ? lookup->result : std::nullopt;
}

// ---- Socket ----------------------------------------------------------------------------

namespace {

sockaddr_in makeAddr(uint32_t addr, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = htons(port);
    return sa;
}

// The bound (or, with peer, the connected) address of fd; all zero when unknown.
sockaddr_in endpoint(int fd, bool peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // A failed call, for instance on fd -1, gives zeros, so the port and address getters return 0
    // for a closed socket.
    return rc == 0 ? sa : sockaddr_in{};
}

int elapsedMs(std::chrono::steady_clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - since).count());
}

}  // namespace

Socket::Socket(int fd) : fd_(fd) {}

Socket::Socket(Socket&& other) noexcept {
    *this = std::move(other);
}

// Closes what this socket held, then takes over the descriptor, the eventfd and the flags, leaving
// the other closed. The count of running calls is not moved, so no call may be in progress on the
// other.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this == &other)
        return *this;
    close();
    // Locks both mutexes without deadlock, even if two threads move in opposite directions.
    std::scoped_lock lock(mutex_, other.mutex_);
    fd_.store(other.fd_.exchange(-1));
    wakeFd_ = std::exchange(other.wakeFd_, -1);
    woken_.store(other.woken_.exchange(false));
    nonBlocking_.store(other.nonBlocking_.exchange(false));
    lastError_.store(other.lastError_.exchange(0));
    return *this;
}

Socket::~Socket() {
    close();
}

bool Socket::isOpen() const {
    return fd_.load() >= 0;
}

int Socket::fd() const {
    return fd_.load();
}

int Socket::fail(int err) {
    lastError_.store(err);
    return -1;
}

// Registers a call that uses the descriptor; close waits until the count is back at zero. Each
// successful enter needs exactly one leave, on every path out, or close would wait forever.
bool Socket::enter() {
    std::lock_guard lock(mutex_);
    if (closing_ || fd_.load() < 0) {
        lastError_.store(EBADF);
        return false;
    }
    ++busy_;
    return true;
}

void Socket::leave() {
    std::lock_guard lock(mutex_);
    if (--busy_ == 0)
        idle_.notify_all();
}

// Waits for the events, a wake or the timeout; a negative timeout means no limit. False leaves
// ECANCELED, ETIMEDOUT or the errno of the failed call in lastError_.
bool Socket::waitReady(short events, int timeoutMs) {
    int wake;
    {
        // Checked under the lock that shutdownAndWake takes: a wake either happened before
        // (seen here) or finds the eventfd and signals it.
        std::lock_guard lock(mutex_);
        if (woken_.load()) {
            fail(ECANCELED);
            return false;
        }
        // Created at the first wait, so a socket that never waits needs no second descriptor.
        if (wakeFd_ < 0) {
            wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (wakeFd_ < 0) {
                fail(errno);
                return false;
            }
        }
        wake = wakeFd_;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // Recomputed on each pass, so signals do not stretch the limit: 500 ms interrupted
            // after 120 leaves 380.
            wait = timeoutMs - elapsedMs(start);
            if (wait < 0)
                wait = 0;
        }
        pollfd fds[2] = {{fd_.load(), events, 0}, {wake, POLLIN, 0}};
        const int n = ::poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return false;
        }
        // Tested before the timeout and before readiness, so a wake wins when several happen
        // together. The eventfd is never read, so it stays signalled for every waiting thread.
        if (fds[1].revents || woken_.load()) {
            fail(ECANCELED);
            return false;
        }
        if (n == 0) {
            fail(ETIMEDOUT);
            return false;
        }
        // Errors and hang-ups count as ready: the following call reports them.
        return true;
    }
}

// Tells whether a failed call should go back to waiting. "Would block" is retried only in blocking
// mode, where readiness can prove stale; in non-blocking mode it is the caller's answer.
bool Socket::retryAfter(int err) const {
    return err == EINTR || ((err == EAGAIN || err == EWOULDBLOCK) && !nonBlocking_.load());
}

// In non-blocking mode nothing is waited for, and the system call itself reports whether there is
// data; a wake still cancels.
bool Socket::ready(short events, int timeoutMs) {
    if (!nonBlocking_.load())
        return waitReady(events, timeoutMs);
    if (woken_.load()) {
        fail(ECANCELED);
        return false;
    }
    return true;
}

// Ends current and later waits but keeps the descriptor open. woken_ stays set until the socket is
// closed, so a call that starts waiting afterwards fails with ECANCELED too.
void Socket::shutdownAndWake() {
    std::lock_guard lock(mutex_);
    woken_.store(true);
    if (fd_.load() >= 0) {
        int type = 0;
        socklen_t len = sizeof type;
        // Only a stream is shut down; a datagram socket is stopped by the flag and the eventfd
        // alone.
        if (getsockopt(fd_.load(), SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM)
            ::shutdown(fd_.load(), SHUT_RDWR);
    }
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// The caller holds the lock. The descriptor is closed only when no call uses it, since the system
// could give its number to another file while a thread still reads from it.
void Socket::closeLocked(std::unique_lock<std::mutex>& lock) {
    if (busy_ > 0) {
        // Someone is inside a call: wake it, and close only once it left.
        closing_ = true;
        // Set before the eventfd is signalled, and also seen by a thread that has entered but not
        // yet started to wait.
        woken_.store(true);
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
        }
        // The wait releases the mutex, which leave needs; closing_ meanwhile keeps new calls out,
        // so the count can only fall. A thread must not close between its own enter and leave: it
        // would wait for itself.
        idle_.wait(lock, [&] { return busy_ == 0; });
        closing_ = false;
    }
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    // Cleared so that a socket opened again in this object starts unwoken and in blocking mode.
    woken_.store(false);
    nonBlocking_.store(false);
}

void Socket::close() {
    std::unique_lock lock(mutex_);
    closeLocked(lock);
}

bool Socket::openSocket(int type) {
    std::unique_lock lock(mutex_);
    // Closing and storing the new descriptor happen under one lock, so an earlier socket is not
    // leaked.
    closeLocked(lock);
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(errno);
        return false;
    }
    fd_.store(fd);
    return true;
}

// Uses the socket if one is open, otherwise opens one. A failed bind closes it either way, so the
// caller never keeps an unbound socket.
bool Socket::bindSocket(int type, uint32_t addr, uint16_t port, bool reuseAddress) {
    if (!isOpen() && !openSocket(type))
        return false;
    const int fd = fd_.load();
    // Has to be set before bind to have an effect on it.
    if (reuseAddress) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in sa = makeAddr(addr, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved first, because closing can overwrite errno.
        const int err = errno;
        close();
        fail(err);
        return false;
    }
    return true;
}

bool Socket::setNonBlocking(bool on) {
    const int fd = fd_.load();
    if (fd < 0)
        return fail(EBADF), false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
        return fail(errno), false;
    // Mirrors the descriptor's O_NONBLOCK for ready and retryAfter, so it changes only after fcntl
    // succeeded.
    nonBlocking_.store(on);
    return true;
}

uint16_t Socket::localPort() const {
    return ntohs(endpoint(fd_.load(), false).sin_port);
}

uint32_t Socket::localAddress() const {
    return endpoint(fd_.load(), false).sin_addr.s_addr;
}

// ---- TcpSocket -------------------------------------------------------------------------

bool TcpSocket::open() {
    return openSocket(SOCK_STREAM);
}

bool TcpSocket::bind(uint32_t addr, uint16_t port, bool reuseAddress) {
    return bindSocket(SOCK_STREAM, addr, port, reuseAddress);
}

// Switches the descriptor to non-blocking for the attempt, so that the wait happens in waitReady,
// where it has a limit and can be woken. On failure the socket is closed and lastError_ holds the
// reason.
bool TcpSocket::connect(uint32_t addr, uint16_t port, uint32_t timeoutMs) {
    if (!isOpen() && !open())
        return false;
    if (!enter())
        return false;
    const int fd = fd_.load();
    const bool wasNonBlocking = nonBlocking_.load();
    bool ok = false;
    int err = 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        err = errno;
    } else {
        const sockaddr_in sa = makeAddr(addr, port);
        int rc;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            ok = true;
        } else if (errno != EINPROGRESS) {
            err = errno;
        } else {
            // Poll takes an int: a limit above INT32_MAX, such as 3000000000, becomes -1, no
            // limit.
            const int timeout = timeoutMs > uint32_t(INT32_MAX) ? -1 : int(timeoutMs);
            if (waitReady(POLLOUT, timeout)) {
                socklen_t len = sizeof err;
                // Writable only means that the attempt has ended; SO_ERROR says whether it
                // succeeded.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                ok = err == 0;
            } else {
                err = lastError_.load();
            }
        }
        // Puts blocking mode back only if the caller had it; a failed socket is closed below, so
        // its flags no longer matter.
        if (ok && !wasNonBlocking)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    // Has to come before close, which waits for every entered call, this one included.
    leave();
    if (!ok) {
        close();
        fail(err ? err : ECONNREFUSED);
    }
    return ok;
}

bool TcpSocket::connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    const auto addr = resolveIPv4(host, timeoutMs);
    if (!addr) {
        close();
        fail(EHOSTUNREACH);
        return false;
    }
    // Lookup and connection share one limit: of 5000 ms, a lookup taking 1200 leaves 3800. When
    // nothing is left the connection is still tried, with a wait of 0.
    const int left = int(timeoutMs > uint32_t(INT32_MAX) ? INT32_MAX : timeoutMs) - elapsedMs(start);
    return connect(*addr, port, uint32_t(left > 0 ? left : 0));
}

bool TcpSocket::listen(int backlog) {
    if (::listen(fd_.load(), backlog) != 0)
        return fail(errno), false;
    return true;
}

// Returns a closed socket on failure, with the reason in lastError_ and the peer outputs at 0.
TcpSocket TcpSocket::accept(uint32_t* peerAddr, uint16_t* peerPort, int timeoutMs) {
    if (peerAddr)
        *peerAddr = 0;
    if (peerPort)
        *peerPort = 0;
    if (!enter())
        return TcpSocket();
    TcpSocket result;
    for (;;) {
        if (!ready(POLLIN, timeoutMs))
            break;
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const int fd = ::accept4(fd_.load(), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peerAddr)
                *peerAddr = sa.sin_addr.s_addr;
            if (peerPort)
                *peerPort = ntohs(sa.sin_port);
            result = TcpSocket(fd);
            break;
        }
        // A connection that vanished before we took it: wait for the next one.
        if (errno == ECONNABORTED || retryAfter(errno))
            continue;
        fail(errno);
        break;
    }
    leave();
    return result;
}

// Returns size once every byte is handed to the kernel, or -1, even if part of the data has
// already gone out. timeoutMs limits the whole call, stallMs each single wait for room; negative
// means no limit.
ssize_t TcpSocket::send(const void* data, size_t size, int timeoutMs, int stallMs) {
    if (!enter())
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    ssize_t result = ssize_t(size);
    while (done < size) {
        // Never block inside the kernel: only the wait below can be ended by close() or
        // shutdownAndWake() from another thread.
        const ssize_t n = ::send(fd_.load(), p + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Also on a non-blocking socket: this call promises every byte.
            int left = timeoutMs < 0 ? kNoTimeout : std::max(0, timeoutMs - elapsedMs(start));
            // Takes the shorter limit: with 10000 in total and a stall of 2000, a wait begun at
            // 9500 ms gets 500.
            if (stallMs >= 0 && (left < 0 || stallMs < left))
                left = stallMs;
            if (!waitReady(POLLOUT, left)) {
                result = -1;
                break;
            }
            continue;
        }
        fail(n < 0 ? errno : EPIPE);
        result = -1;
        break;
    }
    leave();
    return result;
}

// Returns the bytes read, which may be fewer than size, 0 when the peer has closed its side, or
// -1. If the wait fails, n keeps its -1 and lastError_ was set by ready.
ssize_t TcpSocket::recv(void* buffer, size_t size, int timeoutMs) {
    if (!enter())
        return -1;
    ssize_t n = -1;
    while (ready(POLLIN, timeoutMs)) {
        // Readiness is only a hint (a datagram with a bad checksum is dropped at the read):
        // never block in the kernel, where close() from another thread could not end the wait.
        n = ::recv(fd_.load(), buffer, size, MSG_DONTWAIT);
        if (n >= 0)
            break;
        if (retryAfter(errno))
            continue;
        fail(errno);
        break;
    }
    // After a wake the stream was shut down: report the wake, not an orderly close.
    if (n == 0 && woken_.load()) {
        fail(ECANCELED);
        n = -1;
    }
    leave();
    return n;
}

uint32_t TcpSocket::peerAddress() const {
    return endpoint(fd_.load(), true).sin_addr.s_addr;
}

uint16_t TcpSocket::peerPort() const {
    return ntohs(endpoint(fd_.load(), true).sin_port);
}

bool TcpSocket::setNoDelay(bool on) {
    const int v = on ? 1 : 0;
    if (::setsockopt(fd_.load(), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0)
        return fail(errno), false;
    return true;
}

// ---- UdpSocket -------------------------------------------------------------------------

bool UdpSocket::open() {
    return openSocket(SOCK_DGRAM);
}

bool UdpSocket::bind(uint32_t addr, uint16_t port, bool reuseAddress) {
    return bindSocket(SOCK_DGRAM, addr, port, reuseAddress);
}

// Opens the socket on first use, so a sender need not call open or bind; the system then picks the
// local port.
ssize_t UdpSocket::sendTo(const void* data, size_t size, uint32_t addr, uint16_t port) {
    if (!isOpen() && !open())
        return -1;
    if (!enter())
        return -1;
    const sockaddr_in sa = makeAddr(addr, port);
    ssize_t n;
    do {
        n = ::sendto(fd_.load(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa),
                     sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        fail(errno);
    leave();
    return n;
}

// Returns one datagram and its sender. 0 is a valid result, an empty datagram, unlike the end of a
// stream in TcpSocket::recv. addr and port stay 0 on failure.
ssize_t UdpSocket::recvFrom(void* buffer, size_t size, uint32_t& addr, uint16_t& port,
                            int timeoutMs) {
    addr = 0;
    port = 0;
    if (!enter())
        return -1;
    ssize_t n = -1;
    while (ready(POLLIN, timeoutMs)) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        n = ::recvfrom(fd_.load(), buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa),
                       &len);  // MSG_DONTWAIT: as in TcpSocket::recv
        if (n >= 0) {
            addr = sa.sin_addr.s_addr;
            port = ntohs(sa.sin_port);
            break;
        }
        if (retryAfter(errno))
            continue;
        fail(errno);
        break;
    }
    leave();
    return n;
}

// Without this option the system refuses to send to a broadcast address.
bool UdpSocket::setBroadcast(bool on) {
    const int v = on ? 1 : 0;
    if (::setsockopt(fd_.load(), SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0)
        return fail(errno), false;
    return true;
}

}  // namespace tn::platform
