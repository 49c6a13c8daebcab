#pragma once
// The upload's connection to the service: a blocking TCP socket on the calling thread, with
// bounded waits (connect, and no progress of a send or a receive for the time-out). Every
// request uses a new connection.

#include "platform/Dialogs.h"
#include "platform/Net.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tn::webctl {

// Where and how long: the service's upload host and HTTP port, and the time-outs.
struct UploadTarget {
    std::string host;
    uint16_t port = 80;
    uint32_t connectTimeoutMs = 30000;
    uint32_t receiveTimeoutMs = 30000;  // also the most a send may wait for the peer

    // The upload host and port the service endpoints name now.
    static UploadTarget Current();
};

class CUploadSocket {
public:
    CUploadSocket(platform::WindowHandle owner, UploadTarget target);
    ~CUploadSocket() { Close(); }
    CUploadSocket(const CUploadSocket&) = delete;
    CUploadSocket& operator=(const CUploadSocket&) = delete;

    // Resolves the host (a dotted address as it is) and connects to the target's port. 0 or -1.
    int Connect(const std::string& host);
    // Connect, then the text. 0 or -1 (the socket closed).
    int ConnectAndSend(const std::string& host, std::string_view text);
    // Sends the buffer in pieces of at most 131,072 bytes; the buffer goes with the call. 0 or
    // -1 (the socket closed).
    int SendData(std::string buffer);
    // Sends the text, then reads the reply until it is whole (its announced length, the end
    // of its chunks, or the server's close) or the server goes silent for the time-out. The
    // reply's status when a whole reply came, else -1.
    int SendTextAndDrain(std::string_view text);
    void Close();

    bool connected() const { return socket_.isOpen(); }
    platform::WindowHandle owner() const { return owner_; }

private:
    // Sends have no bound for the whole call, only for a peer that takes nothing.
    static constexpr int kWhole = platform::TcpSocket::kNoTimeout;
    int stallMs() const { return int(target_.receiveTimeoutMs); }

    platform::WindowHandle owner_;
    UploadTarget target_;
    platform::TcpSocket socket_;
};

// The status of `reply` when it is a whole HTTP response (after any interim 1xx heads), or
// -1 while it is not. `closed`: the server has closed, which ends a reply without a length.
int WholeReplyStatus(std::string_view reply, bool closed);

}  // namespace tn::webctl
