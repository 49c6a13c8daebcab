#pragma once
// Network basics: the millisecond tick, the configured bind address, IPv4 text, and blocking
// TCP/UDP sockets whose waits another thread can end.
//
// Addresses are IPv4 in network byte order (as in in_addr.s_addr); ports are in host order.
// No call throws on I/O failure: byte counts, -1 on error (lastError() tells errno), 0 when
// a TCP peer closed in order.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tn::platform {

// ---- time ------------------------------------------------------------------------------

// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32 (like GetTickCount). Compare ticks by
// unsigned difference: `tickMs() - start >= limit`.
uint32_t tickMs();
// Tests replace the clock; an empty function restores the real one. Any thread.
void setTickSource(std::function<uint32_t()> source);
void resetTickSource();

// ---- addresses -------------------------------------------------------------------------

// Strict dotted decimal "a.b.c.d" (each 0..255, 1 to 3 digits, nothing else). Never looks a
// name up. The result is in network byte order.
std::optional<uint32_t> parseIPv4(std::string_view text);
// "a.b.c.d" of an address in network byte order.
std::string formatIPv4(uint32_t addr);

// The local address every listening socket binds to: TAVENORA_BIND_ADDRESS when it holds a
// dotted IPv4 address, else "0.0.0.0" (an invalid value is reported once on stderr).
std::string bindAddress();
uint32_t bindAddressIPv4();

// The port of an http:// address that names none: TAVENORA_HTTP_PORT when it holds a port
// number (tests and the demo send every service request to one local stand-in), else 80.
int defaultHttpPort();

// The first IPv4 address of host: a dotted address is parsed, a name goes to the system
// resolver, waiting at most timeoutMs (a look-up still running then is abandoned).
std::optional<uint32_t> resolveIPv4(const std::string& host, uint32_t timeoutMs = 5000);

// ---- sockets ---------------------------------------------------------------------------

// What TcpSocket and UdpSocket share: the descriptor, and a wake-up descriptor polled with it
// during every blocking wait, so that shutdownAndWake() or close() from another thread ends
// that wait promptly (close() alone would not wake a blocked recv on Linux).
//
// One thread uses a socket at a time, except: any thread may call shutdownAndWake() and
// close() while another is blocked in it, and sendTo may run while another thread waits in
// recvFrom. close() from another thread waits for the blocked call to return before it
// releases the descriptor, so a descriptor number is never reused under a running call.
class Socket {
public:
    static constexpr int kNoTimeout = -1;

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isOpen() const;
    int fd() const;

    // Ends every current and later blocking call with -1 (lastError() == ECANCELED) and, for
    // TCP, shuts the connection down. The descriptor stays open until close(). Any thread.
    void shutdownAndWake();
    // Wakes any blocked call, waits for it to return, then closes. Any thread; repeatable.
    void close();

    // O_NONBLOCK: calls then never wait (EAGAIN comes back as -1). Blocking is the default.
    bool setNonBlocking(bool on);
    // The bound local address/port (0 when unknown).
    uint16_t localPort() const;
    uint32_t localAddress() const;
    // errno of the last failed call; ETIMEDOUT after a time-out, ECANCELED after a wake.
    int lastError() const { return lastError_.load(); }

protected:
    Socket() = default;
    explicit Socket(int fd);
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();

    bool openSocket(int type);
    // Opens when needed, SO_REUSEADDR when asked, binds; closes on failure.
    bool bindSocket(int type, uint32_t addr, uint16_t port, bool reuseAddress);
    // Waits for `events` (POLLIN/POLLOUT) on the socket or the wake-up; timeoutMs < 0 waits
    // for ever. Returns true when the socket is ready; false with lastError set otherwise.
    bool waitReady(short events, int timeoutMs);
    // waitReady for a blocking socket; a non-blocking one only checks for a wake.
    bool ready(short events, int timeoutMs);
    // Whether a call that failed with err waits again: an interruption, or a readiness that
    // was only a hint on a blocking socket.
    bool retryAfter(int err) const;
    // Counts a call in progress so that close() waits for it; false when the socket is
    // closed or being closed.
    bool enter();
    void leave();
    int fail(int err);
    void closeLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::atomic<int> fd_{-1};
    int wakeFd_ = -1;  // eventfd, made on the first blocking wait
    int busy_ = 0;
    bool closing_ = false;
    std::atomic<bool> woken_{false};
    std::atomic<bool> nonBlocking_{false};
    std::atomic<int> lastError_{0};
    std::condition_variable idle_;

    friend class TcpSocket;
};

class TcpSocket : public Socket {
public:
    TcpSocket() = default;
    // Adopts a connected or listening descriptor.
    explicit TcpSocket(int fd) : Socket(fd) {}
    TcpSocket(TcpSocket&&) noexcept = default;
    TcpSocket& operator=(TcpSocket&&) noexcept = default;

    // A new IPv4 stream socket (closes the old one).
    bool open();
    // open() when needed, SO_REUSEADDR (by default), bind. On failure the socket is closed.
    bool bind(uint32_t addr, uint16_t port, bool reuseAddress = true);

    // Connects within timeoutMs (opens the socket first when needed). A refused or
    // unreachable peer, a time-out or a wake fails; on failure the socket is closed.
    // Afterwards the socket is blocking again unless setNonBlocking(true) was set.
    bool connect(uint32_t addr, uint16_t port, uint32_t timeoutMs);
    bool connect(const std::string& host, uint16_t port, uint32_t timeoutMs);

    bool listen(int backlog = 128);
    // Waits for a connection (timeoutMs < 0: for ever); a closed socket on error, time-out or
    // wake. The new socket is blocking and close-on-exec.
    TcpSocket accept(uint32_t* peerAddr = nullptr, uint16_t* peerPort = nullptr,
                     int timeoutMs = kNoTimeout);

    // Sends every byte (looping over partial sends, MSG_NOSIGNAL); size, or -1. A send stuck
    // on a peer that stops reading ends like a receive: by close() or shutdownAndWake(), or
    // with ETIMEDOUT once timeoutMs (for the whole call) have passed or the peer took nothing
    // for stallMs.
    ssize_t send(const void* data, size_t size, int timeoutMs = kNoTimeout, int stallMs = kNoTimeout);
    ssize_t send(std::string_view bytes) { return send(bytes.data(), bytes.size()); }
    // Bytes received, 0 when the peer closed, -1 on error, time-out or wake.
    ssize_t recv(void* buffer, size_t size, int timeoutMs = kNoTimeout);

    // The connected peer (0 when unknown).
    uint32_t peerAddress() const;
    uint16_t peerPort() const;
    bool setNoDelay(bool on);
};

class UdpSocket : public Socket {
public:
    UdpSocket() = default;
    UdpSocket(UdpSocket&&) noexcept = default;
    UdpSocket& operator=(UdpSocket&&) noexcept = default;

    // A new IPv4 datagram socket (closes the old one).
    bool open();
    // open() when needed, bind. On failure the socket is closed. SO_REUSEADDR is off by
    // default: on a datagram socket it only lets a second socket share the port (UDP has no
    // TIME_WAIT to skip), so a port in use would no longer fail.
    bool bind(uint32_t addr, uint16_t port, bool reuseAddress = false);

    // One datagram; its size, or -1.
    ssize_t sendTo(const void* data, size_t size, uint32_t addr, uint16_t port);
    // One datagram into buffer (longer ones are cut); its received size, or -1 on error,
    // time-out or wake. The sender is stored in addr/port, which are cleared (0) on error.
    ssize_t recvFrom(void* buffer, size_t size, uint32_t& addr, uint16_t& port,
                     int timeoutMs = kNoTimeout);
    bool setBroadcast(bool on);
};

}  // namespace tn::platform
