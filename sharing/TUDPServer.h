#pragma once
// The peer datagram socket: one receiving thread hands every datagram of at least four bytes
// to the user-interface thread and waits until it was handled, so its buffer is never reused
// early. All sending happens on the user-interface thread through the same socket.

#include "platform/Net.h"
#include "platform/Thread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tn::sharing {

class TUDPServer {
public:
    // Runs on the UI thread for each datagram: bytes, length, sender (network order), port.
    using Handler = std::function<void(const uint8_t* data, size_t length, uint32_t address, uint16_t port)>;

    explicit TUDPServer(Handler handler, platform::UiDispatcher* dispatcher = nullptr);
    // Stops a running loop.
    ~TUDPServer();
    TUDPServer(const TUDPServer&) = delete;
    TUDPServer& operator=(const TUDPServer&) = delete;

    // Binds the configured local address and `port` and starts the loop; nothing when it already
    // runs. False when the bind failed (the program then neither receives nor sends).
    bool ListenUdp(int port);
    // Ends the loop: wakes the blocked receive, waits for the thread (pumping the UI queue, so
    // a datagram being handed over still completes), closes the socket. UI thread.
    void StopUdp();
    bool Running() const;

    // One datagram from the server's socket to a1.a2.a3.a4:port. Bytes sent, -1 without a socket
    // or on error.
    long SendPeerDatagram(const void* bytes, size_t length, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                          int port);
    long SendPeerDatagram(const void* bytes, size_t length, uint32_t address, int port);

    uint16_t LocalPort() const { return socket_.localPort(); }

private:
    class Receiver;

    Handler handler_;
    platform::UiDispatcher* dispatcher_;
    platform::UdpSocket socket_;
    std::unique_ptr<Receiver> receiver_;
};

}  // namespace tn::sharing
