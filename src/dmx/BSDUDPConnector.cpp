/*
 * Implements a UDP flow as a connected socket whose life runs through start, send and cancel.
 * Start resolves the host, takes the first address that accepts a connect and publishes the
 * descriptor through an atomic; send reads that atomic and quietly does nothing while it is unset.
 * Cancel only raises a flag and reports it, leaving the socket to be closed by the destructor.
 * State changes go to the handler passed to the call.
 */
#include "dmx/BSDUDPConnector.h"
#include "core/SystemError.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace harlune {

namespace {

// EAI_SYSTEM means the real cause is in errno, so the caller must pass the value taken right after
// the lookup.
QString resolverText(int code, int savedErrno) {
    if (code == EAI_SYSTEM) {
        return errnoText(savedErrno);
    }
    return QString::fromLocal8Bit(gai_strerror(code));
}

class BSDUDPConnection final : public UDPConnection {
public:
    BSDUDPConnection(QString host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

    ~BSDUDPConnection() override {
        const int fd = fd_.exchange(-1);
        if (fd >= 0) {
            ::close(fd);
        }
    }

    void start(const UDPStateHandler& handler) override {
        handler(UDPConnectionState::preparing, std::nullopt);

        addrinfo hints{};
        // Both IPv4 and IPv6 results are accepted, so the loop below may meet either family.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* addresses = nullptr;
        const QByteArray hostBytes = host_.toUtf8();
        const std::string service = std::to_string(port_);
        const int resolved =
            ::getaddrinfo(hostBytes.constData(), service.c_str(), &hints, &addresses);
        if (resolved != 0) {
            // Like an unreachable network, an unknown name may resolve later: the connection
            // waits, and the sender rebuilds it once it has waited too long.
            handler(UDPConnectionState::waiting, resolverText(resolved, errno));
            return;
        }

        std::optional<QString> socketError;
        std::optional<QString> connectError;
        int connected = -1;
        for (const addrinfo* address = addresses; address != nullptr && connected < 0;
             address = address->ai_next) {
            const int fd =
                ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address->ai_protocol);
            if (fd < 0) {
                socketError = errnoText(errno);
                continue;
            }
            if (address->ai_family == AF_INET) {
                const int on = 1;
                // Without it a broadcast host refuses every send, which the status then shows.
                (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            }
            // Connecting a datagram socket sends nothing; it fixes the peer so that `send` needs
            // no address, and fails here when, for instance, no route exists.
            if (::connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
                connectError = errnoText(errno);
                ::close(fd);
                continue;
            }
            connected = fd;
        }
        ::freeaddrinfo(addresses);

        // A failed connect outranks a socket error: if one address fails at `socket` and another
        // at `connect`, the flow is waiting, not failed.
        if (connected >= 0) {
            // Stored before ready is reported, so a send prompted by that report finds the
            // descriptor.
            fd_.store(connected);
            handler(UDPConnectionState::ready, std::nullopt);
        } else if (connectError) {
            handler(UDPConnectionState::waiting, connectError);
        } else {
            handler(UDPConnectionState::failed,
                    socketError.value_or(QStringLiteral("No address to send to")));
        }
    }

    std::optional<QString> send(std::span<const std::uint8_t> datagram) override {
        const int fd = fd_.load();
        // No value is also returned for a datagram dropped here, so it means no error rather than
        // delivery.
        if (fd < 0 || cancelled_.load()) {
            return std::nullopt;
        }
        for (;;) {
            const ssize_t sent =
                ::send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0) {
                return std::nullopt;
            }
            // Only an interrupted call is retried; a full socket buffer comes back as error text
            // instead of blocking the caller.
            if (errno != EINTR) {
                return errnoText(errno);
            }
        }
    }

    void cancel(const UDPStateHandler& handler) override {
        cancelled_.store(true);
        handler(UDPConnectionState::cancelled, std::nullopt);
    }

private:
    const QString host_;
    const std::uint16_t port_;
    // Set once on the set-up queue, read by sends on the main thread; closed only when the last
    // reference goes away, so a send never meets a descriptor number that was reused.
    std::atomic<int> fd_{-1};
    std::atomic<bool> cancelled_{false};
};

} // namespace

std::shared_ptr<UDPConnection> BSDUDPConnector::makeConnection(const QString& host,
                                                               std::uint16_t port) {
    return std::make_shared<BSDUDPConnection>(host, port);
}

} // namespace harlune
