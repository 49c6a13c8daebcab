/*
 * Puts one TCP and one UDP platform socket behind a single interface; the kind given to Create
 * decides which of them later calls use. Create comes first, then Bind or an address in remote,
 * then Connect for a stream. remote is both the target of Connect and of datagram sends and the
 * place where RecvFrom leaves the sender, so a Send after it answers that peer.
 */
#include "shell/CSocket.h"

#include <algorithm>

namespace tn {
namespace {

bool validPort(int port) { return port > 0 && port <= 65535; }

}  // namespace

CSocket::~CSocket() { Close(); }

void CSocket::Close() {
    tcp_.close();
    udp_.close();
}

void CSocket::Abort() {
    if (tcp_.isOpen()) tcp_.shutdownAndWake();
    if (udp_.isOpen()) udp_.shutdownAndWake();
}

bool CSocket::Create(bool stream) {
    Close();
    stream_ = stream;
    return stream ? tcp_.open() : udp_.open();
}

bool CSocket::Bind(int port) {
    // Port 0 is allowed here, unlike for a remote port: the system then picks a free one.
    const bool ok = port >= 0 && port <= 65535 &&
                    (stream_ ? tcp_.bind(platform::bindAddressIPv4(), static_cast<uint16_t>(port), false)
                             : udp_.bind(platform::bindAddressIPv4(), static_cast<uint16_t>(port), false));
    if (!ok) Close();
    return ok;
}

void CSocket::SetRemoteHost(const std::string& host, int port) { remote.Resolve(host, port); }

bool CSocket::Connect(int timeoutMs) {
    // 0.0.0.0 is what an unresolved host leaves behind; on Linux it would reach this machine.
    if (!stream_ || remote.IsCleared() || !validPort(remote.port)) {
        Close();
        return false;
    }
    // A negative time-out becomes 0; cast directly, -1 would turn into about 49 days.
    const bool ok = tcp_.connect(remote.NetworkOrder(), static_cast<uint16_t>(remote.port),
                                 static_cast<uint32_t>(std::max(timeoutMs, 0)));
    if (!ok) Close();
    return ok;
}

long CSocket::Send(const void* data, std::size_t length) {
    if (stream_) return tcp_.send(data, length, sendTimeoutMs_);
    // The socket stays open, so one bad address does not end the exchange with other peers.
    if (!validPort(remote.port)) return -1;
    return udp_.sendTo(data, length, remote.NetworkOrder(), static_cast<uint16_t>(remote.port));
}

long CSocket::Recv(void* buffer, std::size_t size) {
    if (!stream_) return -1;
    return tcp_.recv(buffer, size, receiveTimeoutMs_);
}

long CSocket::RecvFrom(void* buffer, std::size_t size) {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
    // A stream socket takes the error path without reading, which clears remote as well.
    const long n = stream_ ? -1 : udp_.recvFrom(buffer, size, addr, port, receiveTimeoutMs_);
    if (n < 0)
        remote.Clear();
    else
        remote.SetNetworkOrder(addr, port);
    return n;
}

void CSocket::SetNonBlocking(bool on) {
    if (stream_)
        tcp_.setNonBlocking(on);
    else
        udp_.setNonBlocking(on);
}

int CSocket::GetHandle() const { return stream_ ? tcp_.fd() : udp_.fd(); }

}  // namespace tn
