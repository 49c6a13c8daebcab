#pragma once
// CSocket: one TCP or UDP socket of the program. Every outgoing TCP connection (service
// requests, downloads, library browsing) and the peer datagram socket use it. Connects have a
// time-out; afterwards the socket blocks. No call throws: failures come back as false or -1.

#include "platform/Net.h"
#include "shell/PeerList.h"

#include <cstddef>
#include <string>

namespace tn {

class CSocket {
public:
    CSocket() = default;
    virtual ~CSocket();
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Where Connect goes; after RecvFrom, the sender of the last datagram (cleared on error).
    // Callers that know a peer set it directly.
    PeerAddress remote;

    // Closes the socket. Safe from another thread while one blocks in Recv/RecvFrom: the
    // blocked call returns -1 and the descriptor is released only after it has returned.
    void Close();
    // Ends a blocked or later Recv/RecvFrom/Send with -1 without closing; any thread.
    void Abort();

    // Closes, then opens a new IPv4 stream (TCP) or datagram (UDP) socket.
    bool Create(bool stream);
    // Binds to the configured local address (TAVENORA_BIND_ADDRESS, default every address)
    // and the port. A port in use fails. On failure the socket is closed.
    bool Bind(int port);
    // Resolves the host (a dotted address is taken as it stands, a name is looked up) into
    // remote. When nothing is found remote is cleared and Connect will fail.
    void SetRemoteHost(const std::string& host, int port);
    // Connects to remote within timeoutMs. A cleared address, a refused or unreachable peer and
    // a time-out all fail and leave the socket closed. The socket then blocks again.
    bool Connect(int timeoutMs);

    // Sends every byte (a datagram socket sends one datagram to remote). The byte count, or -1.
    long Send(const void* data, std::size_t length);
    // One receive: bytes received, 0 when the peer closed, -1 on error, time-out or Abort.
    long Recv(void* buffer, std::size_t size);
    // One datagram: its length (cut to size), or -1. The sender goes to remote.
    long RecvFrom(void* buffer, std::size_t size);

    void SetNonBlocking(bool on);
    // Bounds each later Recv/RecvFrom (milliseconds; negative waits for ever, the default).
    void SetReceiveTimeout(int timeoutMs) { receiveTimeoutMs_ = timeoutMs; }
    int GetReceiveTimeout() const { return receiveTimeoutMs_; }
    // Bounds each later stream Send as a whole (negative waits for ever, the default).
    void SetSendTimeout(int timeoutMs) { sendTimeoutMs_ = timeoutMs; }
    // The descriptor, -1 when closed.
    int GetHandle() const;
    bool IsStream() const { return stream_; }

private:
    platform::TcpSocket tcp_;
    platform::UdpSocket udp_;
    bool stream_ = true;
    int receiveTimeoutMs_ = platform::Socket::kNoTimeout;
    int sendTimeoutMs_ = platform::Socket::kNoTimeout;
};

}  // namespace tn
