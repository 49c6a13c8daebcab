#pragma once
// A peer's datagram socket for tests: bound on a loopback address, with a thread that keeps
// every datagram it receives. Any thread.

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Net.h"

namespace tn::testing {

class UdpCollector {
public:
    // How a received datagram is kept: keepWith, when given, is called on the receiving thread
    // with the step that keeps it and runs it (under a dispatcher's lock, say, so that a waiter
    // cannot miss it).
    using Keeper = std::function<void(const std::function<void()>& keep)>;

    explicit UdpCollector(Keeper keepWith = {}, uint32_t address = htonl(INADDR_LOOPBACK), uint16_t port = 0)
        : keepWith_(std::move(keepWith)) {
        bound_ = socket.bind(address, port);
        thread_ = std::thread([this] {
            char buf[4096];
            for (;;) {
                uint32_t a;
                uint16_t p;
                const ssize_t n = socket.recvFrom(buf, sizeof buf, a, p);
                if (n < 0) return;
                const auto keep = [&] {
                    std::lock_guard lock(mutex_);
                    received_.emplace_back(buf, static_cast<size_t>(n));
                    count_.fetch_add(1);
                };
                if (keepWith_)
                    keepWith_(keep);
                else
                    keep();
            }
        });
    }
    ~UdpCollector() {
        socket.shutdownAndWake();
        thread_.join();
    }
    UdpCollector(const UdpCollector&) = delete;
    UdpCollector& operator=(const UdpCollector&) = delete;

    bool bound() const { return bound_; }
    uint16_t port() const { return socket.localPort(); }
    int count() const { return count_.load(); }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::string at(size_t i) const {
        std::lock_guard lock(mutex_);
        return received_.at(i);
    }
    void send(const std::string& datagram, uint32_t address, uint16_t port) {
        socket.sendTo(datagram.data(), datagram.size(), address, port);
    }

    platform::UdpSocket socket;

private:
    Keeper keepWith_;
    bool bound_ = false;
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::atomic<int> count_{0};
    std::thread thread_;
};

}  // namespace tn::testing
