#pragma once
// A UDP receiver on a loopback address for tests that check what actually went over the wire.
// It binds at construction; a test asserts `isOpen()` (with `error()` as the reason) so a
// receiver that cannot start fails the test instead of passing silently.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harlune::test {

// A loopback address (127.a.b.c) that no other test process is using, from this process's id,
// so tests that must receive on Art-Net's fixed port 6454 can run side by side without taking
// each other's datagrams. Linux routes all of 127.0.0.0/8 to the loopback interface.
// `index` (0, 1, 2) gives further distinct addresses for one process.
inline std::string uniqueLoopbackAddress(int index = 0) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    const std::uint32_t host = pid % 254 + 1; // never .0 or .255
    const std::uint32_t rest = pid / 254;
    const std::uint32_t b = rest % 256;
    const std::uint32_t a = (rest / 256 + 65 * static_cast<std::uint32_t>(index)) % 256;
    if (a == 0 && b == 0 && host == 1) {
        return "127.0.0.2"; // 127.0.0.1 is everyone's
    }
    return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(host);
}

class UdpReceiver final {
public:
    // Binds `address` (dotted IPv4, loopback) and `port` (0 picks a free one). `shareAddress`
    // sets SO_REUSEADDR, for a fixed well-known port that another local socket may also hold.
    explicit UdpReceiver(const char* address = "127.0.0.1", std::uint16_t port = 0,
                         bool shareAddress = false) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error_ = std::string("socket: ") + std::strerror(errno);
            return;
        }
        if (shareAddress) {
            const int on = 1;
            (void)::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &bound.sin_addr) != 1) {
            error_ = std::string("not an IPv4 address: ") + address;
            close();
            return;
        }
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
            error_ = std::string("bind: ") + std::strerror(errno);
            close();
            return;
        }
        socklen_t length = sizeof bound;
        (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
    }

    ~UdpReceiver() { close(); }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    std::uint16_t port() const { return port_; }

    // The next datagram, or none when nothing arrives within `timeout`. `fromPort`, when
    // given, receives the sender's port (which socket, and so which process, sent it).
    std::optional<std::vector<std::uint8_t>>
    receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
            std::uint16_t* fromPort = nullptr) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(timeout.count())) != 1) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> datagram(65536);
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(fd_, datagram.data(), datagram.size(), 0,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received < 0) {
            return std::nullopt;
        }
        if (fromPort != nullptr) {
            *fromPort = ntohs(sender.sin_port);
        }
        datagram.resize(static_cast<std::size_t>(received));
        return datagram;
    }

private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string error_;
};

} // namespace harlune::test
