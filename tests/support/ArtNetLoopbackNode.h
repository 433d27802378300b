#pragma once
// A pretend Art-Net node on a loopback address for discovery tests and benchmarks: it receives
// the polls sent to it and sends ArtPollReply datagrams built from a `Reply` from its own address.
// It binds at construction; callers assert `isOpen()` (with `error()` as the reason), so a node
// that cannot start fails instead of passing silently.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harlune::test {

using Bytes = std::vector<std::uint8_t>;

// A node on a loopback address: it receives polls and sends replies from its own address.
class LoopbackNode final {
public:
    struct Datagram {
        Bytes bytes;
        std::uint16_t sourcePort = 0;
    };

    explicit LoopbackNode(const char* address = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error_ = std::string("socket: ") + std::strerror(errno);
            return;
        }
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        (void)::inet_pton(AF_INET, address, &bound.sin_addr);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
            error_ = std::string("bind: ") + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t length = sizeof bound;
        (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
    }
    ~LoopbackNode() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    LoopbackNode(const LoopbackNode&) = delete;
    LoopbackNode& operator=(const LoopbackNode&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }

    // Every datagram that arrives within `firstWait`, then within 50 ms of the one before.
    // Loopback delivers a datagram before its send call returns, so what a finished poll cycle
    // sent is already here.
    std::vector<Datagram>
    pending(std::chrono::milliseconds firstWait = std::chrono::milliseconds(50)) {
        std::vector<Datagram> datagrams;
        for (;;) {
            pollfd readable{fd_, POLLIN, 0};
            const auto wait = datagrams.empty() ? firstWait : std::chrono::milliseconds(50);
            if (::poll(&readable, 1, static_cast<int>(wait.count())) != 1) {
                return datagrams;
            }
            Datagram datagram;
            datagram.bytes.resize(65536);
            sockaddr_in source{};
            socklen_t length = sizeof source;
            const ssize_t received = ::recvfrom(fd_, datagram.bytes.data(), datagram.bytes.size(),
                                                0, reinterpret_cast<sockaddr*>(&source), &length);
            if (received < 0) {
                return datagrams;
            }
            datagram.bytes.resize(static_cast<std::size_t>(received));
            datagram.sourcePort = ntohs(source.sin_port);
            datagrams.push_back(std::move(datagram));
        }
    }

    bool sendTo(std::uint16_t port, const Bytes& bytes) {
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(port);
        destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(fd_, bytes.data(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&destination),
                        sizeof destination) == static_cast<ssize_t>(bytes.size());
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string error_;
};

struct Port {
    std::uint8_t swOut = 0;
    bool transmitting = false;
};

struct Reply {
    std::array<std::uint8_t, 4> ip{10, 0, 0, 7};
    std::array<std::uint8_t, 6> mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::string shortName = "Stage Left";
    std::string longName = "Stage Left Node";
    std::vector<Port> ports = {{0, true}, {1, false}};
};

// An ArtPollReply of 207 bytes (or `size`) describing `reply`, with NetSwitch and SubSwitch 0.
inline Bytes artPollReply(const Reply& reply, std::size_t size = 207) {
    Bytes bytes(size, 0x00);
    std::memcpy(bytes.data(), "Art-Net", 8); // with its zero byte
    bytes[8] = 0x00;                         // OpPollReply, little-endian
    bytes[9] = 0x21;
    std::memcpy(bytes.data() + 10, reply.ip.data(), 4);
    std::memcpy(bytes.data() + 26, reply.shortName.data(),
                std::min<std::size_t>(17, reply.shortName.size()));
    std::memcpy(bytes.data() + 44, reply.longName.data(),
                std::min<std::size_t>(63, reply.longName.size()));
    bytes[173] = static_cast<std::uint8_t>(reply.ports.size());
    for (std::size_t i = 0; i < reply.ports.size() && i < 4; ++i) {
        bytes[174 + i] = 0x80; // can output DMX
        bytes[182 + i] = reply.ports[i].transmitting ? 0x80 : 0x00;
        bytes[190 + i] = reply.ports[i].swOut;
    }
    std::memcpy(bytes.data() + 201, reply.mac.data(), 6);
    return bytes;
}

} // namespace harlune::test
