/*
 * Receives UDP datagrams on a worker thread, passes them one at a time to a handler through
 * Synchronize, and sends from the same socket. ListenUdp binds before it starts the Receiver;
 * StopUdp ends the thread before it closes the socket.
 */
#include "sharing/TUDPServer.h"

#include "sharing/PeerDatagram.h"

#include <cstring>

namespace tn::sharing {

class TUDPServer::Receiver : public platform::Thread {
public:
    Receiver(TUDPServer& owner, platform::UiDispatcher* dispatcher) : Thread(dispatcher), owner_(owner) {}
    ~Receiver() override {
        Terminate();
        WaitFor();
    }

    std::atomic<int> Running{0};

protected:
    void Execute() override {
        Running.store(1);
        // The extra byte keeps the terminating zero in bounds when a datagram fills all
        // kReceiveBufferSize bytes.
        uint8_t buffer[kReceiveBufferSize + 1];
        while (!Terminated()) {
            uint32_t address = 0;
            uint16_t port = 0;
            const ssize_t n = owner_.socket_.recvFrom(buffer, kReceiveBufferSize, address, port);
            if (Terminated()) break;
            if (n < 0) {
                // A wake or a closed socket ends the loop; anything else (an ICMP error from an
                // earlier send) is passed over.
                const int err = owner_.socket_.lastError();
                if (err == ECANCELED || err == EBADF || !owner_.socket_.isOpen()) break;
                continue;
            }
            if (static_cast<size_t>(n) < kMinHandedOver) continue;
            buffer[n] = 0;
            // The lambda borrows the buffer and locals by reference, so it depends on Synchronize
            // returning only after the handler has run.
            Synchronize([&] {
                // One bad datagram must not end the server.
                try {
                    owner_.handler_(buffer, static_cast<size_t>(n), address, port);
                } catch (...) {
                }
            });
        }
        Running.store(0);
    }

private:
    TUDPServer& owner_;
};

TUDPServer::TUDPServer(Handler handler, platform::UiDispatcher* dispatcher)
    : handler_(std::move(handler)), dispatcher_(dispatcher) {}

TUDPServer::~TUDPServer() { StopUdp(); }

bool TUDPServer::Running() const { return receiver_ && receiver_->Started() && !receiver_->Finished(); }

bool TUDPServer::ListenUdp(int port) {
    // A running server keeps its port; the argument is then ignored.
    if (Running()) return true;
    receiver_.reset();
    // Port 0 passes here and lets the system choose one, whereas sending to port 0 is refused.
    if (port < 0 || port > 65535) return false;
    if (!socket_.bind(platform::bindAddressIPv4(), static_cast<uint16_t>(port))) {
        socket_.close();
        return false;
    }
    receiver_ = std::make_unique<Receiver>(*this, dispatcher_);
    if (!receiver_->Start()) {
        receiver_.reset();
        socket_.close();
        return false;
    }
    return true;
}

void TUDPServer::StopUdp() {
    if (receiver_) {
        // The flag is set before the wake so the loop sees it as soon as recvFrom returns. Waiting
        // before close keeps the receiver from using a closed socket.
        receiver_->Terminate();
        socket_.shutdownAndWake();
        receiver_->WaitFor();
        receiver_.reset();
    }
    socket_.close();
}

long TUDPServer::SendPeerDatagram(const void* bytes, size_t length, uint8_t a1, uint8_t a2, uint8_t a3,
                                  uint8_t a4, int port) {
    const uint8_t parts[4] = {a1, a2, a3, a4};
    uint32_t address;
    // Copying the bytes keeps them in network order on any host: 10, 0, 0, 1 lie in memory exactly
    // so.
    std::memcpy(&address, parts, 4);
    return SendPeerDatagram(bytes, length, address, port);
}

long TUDPServer::SendPeerDatagram(const void* bytes, size_t length, uint32_t address, int port) {
    if (!socket_.isOpen() || port <= 0 || port > 65535) return -1;
    return socket_.sendTo(bytes, length, address, static_cast<uint16_t>(port));
}

}  // namespace tn::sharing
