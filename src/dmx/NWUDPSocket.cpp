/*
 * Sends each datagram over one cached connection, replacing that connection when the address
 * changes, an error marks it for rebuild, or it stays unready too long. A send first resolves the
 * connection under the lock, then uses it with the lock released. Set-up and cancellation go to
 * the serial queue, and their state reports come back through handlers stamped with a generation
 * number. That number ties the threads together: raising it makes every report from earlier
 * connections stale.
 */
#include "dmx/NWUDPSocket.h"

#include "dmx/BSDUDPConnector.h"

namespace harlune {

namespace {

// The port used when a send names port 0, which no datagram can be addressed to.
constexpr std::uint16_t fallbackPort = 6454;

} // namespace

NWUDPSocket::NWUDPSocket()
    : NWUDPSocket(std::make_unique<BSDUDPConnector>(), SteadyClock::shared()) {}

NWUDPSocket::NWUDPSocket(std::unique_ptr<UDPConnector> connector, const Clock& clock)
    : connector_(std::move(connector)), clock_(clock) {}

// The generation is left unchanged, so a set-up job still waiting for this connection runs before
// the cancellation queued behind it.
NWUDPSocket::~NWUDPSocket() {
    std::shared_ptr<UDPConnection> last;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        last = std::move(connection_);
        generation = generation_;
    }
    if (last) {
        cancelOnQueue(std::move(last), generation);
    }
    // The queue, destroyed next, runs that cancellation and anything still queued before the
    // other fields go away.
}

void NWUDPSocket::send(std::span<const std::uint8_t> packet, const QString& host,
                       std::uint16_t port) {
    // The resolved copy shares ownership, so the connection outlives this send even if it is
    // replaced meanwhile.
    const Resolved resolved = resolveConnection(host, port);
    if (!resolved.connection) {
        return;
    }
    if (std::optional<QString> error = resolved.connection->send(packet)) {
        recordSendFailure(resolved.generation, std::move(*error));
    }
}

UDPTransportStatus NWUDPSocket::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

void NWUDPSocket::waitForQueue() {
    queue_.sync([] {});
}

NWUDPSocket::Resolved NWUDPSocket::resolveConnection(const QString& host, std::uint16_t port) {
    const double now = clock_.now();
    std::shared_ptr<UDPConnection> previous;
    std::uint64_t previousGeneration = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        const bool sameAddress = connectedHost_ == host && connectedPort_ == port;
        // An unready connection is reused until the deadline: opened at 10.0 s, it still serves a
        // send at 13.0 s, while one at 13.1 s replaces it. A ready one has no age limit.
        if (connection_ && sameAddress && !needsRebuild_ &&
            (isReady_ || (connectedAt_ && now - *connectedAt_ <= readinessDeadline))) {
            snapshot_.packetsSent += 1;
            return {connection_, generation_};
        }
        // A change of host or port also replaces the connection but is not counted as a recovery.
        if (connection_ && sameAddress) {
            snapshot_.recoveries += 1;
        }
        previous = std::move(connection_);
        previousGeneration = generation_;
        // Raised under the same lock that clears the state fields, so the old connection's
        // cancelled report, which carries the previous number, cannot set `needsRebuild_` for the
        // new one.
        generation = ++generation_;
        connectedHost_ = host;
        connectedPort_ = port;
        connectedAt_ = now;
        isReady_ = false;
        needsRebuild_ = false;
        snapshot_.isReady = false;
        snapshot_.stateDescription = QStringLiteral("connecting");
        snapshot_.packetsSent += 1;
    }

    if (previous) {
        cancelOnQueue(std::move(previous), previousGeneration);
    }

    std::shared_ptr<UDPConnection> connection =
        connector_->makeConnection(host, port == 0 ? fallbackPort : port);
    if (connection) {
        queue_.async([this, connection, generation] {
            {
                // A connection replaced before its turn came is only cancelled, never set up:
                // a backlog behind one slow name lookup then costs nothing.
                std::lock_guard guard(lock_);
                if (generation != generation_) {
                    return;
                }
            }
            connection->start(stateHandler(generation));
        });
    }

    // The lock was released while the connection was made, so the generation is checked again
    // before storing. If the connector returned null, `connection_` stays empty and the next send
    // tries anew, without counting a recovery.
    std::lock_guard guard(lock_);
    if (generation == generation_) {
        connection_ = connection;
    }
    return {connection, generation};
}

void NWUDPSocket::cancelOnQueue(std::shared_ptr<UDPConnection> connection,
                                std::uint64_t generation) {
    queue_.async([this, connection = std::move(connection), generation]() mutable {
        connection->cancel(stateHandler(generation));
        // The last reference usually goes here, closing the socket on the queue.
        connection.reset();
    });
}

// The handler holds a plain pointer to the socket, so it must not be called once the socket is
// gone.
UDPStateHandler NWUDPSocket::stateHandler(std::uint64_t generation) {
    return [this, generation](UDPConnectionState state, std::optional<QString> error) {
        recordState(generation, state, std::move(error));
    };
}

void NWUDPSocket::recordState(std::uint64_t generation, UDPConnectionState state,
                              std::optional<QString> error) {
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return;
    }
    switch (state) {
    case UDPConnectionState::setup:
        snapshot_.stateDescription = QStringLiteral("setup");
        break;
    case UDPConnectionState::preparing:
        snapshot_.stateDescription = QStringLiteral("preparing");
        break;
    case UDPConnectionState::ready:
        isReady_ = true;
        snapshot_.isReady = true;
        snapshot_.stateDescription = QStringLiteral("ready");
        snapshot_.lastError.reset();
        break;
    case UDPConnectionState::waiting:
        // Waiting does not request a rebuild, but clearing readiness brings the age limit back: a
        // connection opened at 10 s that starts waiting at 60 s is replaced by the next send.
        isReady_ = false;
        snapshot_.isReady = false;
        snapshot_.stateDescription = QStringLiteral("waiting");
        if (error) {
            snapshot_.lastError = std::move(error);
        }
        break;
    case UDPConnectionState::failed:
        isReady_ = false;
        snapshot_.isReady = false;
        needsRebuild_ = true;
        snapshot_.stateDescription = QStringLiteral("failed");
        if (error) {
            snapshot_.lastError = std::move(error);
        }
        break;
    case UDPConnectionState::cancelled:
        isReady_ = false;
        snapshot_.isReady = false;
        needsRebuild_ = true;
        snapshot_.stateDescription = QStringLiteral("cancelled");
        break;
    }
}

// The failed datagram is already in `packetsSent`, so it counts in both totals. The next send to
// the same address then rebuilds the connection and adds a recovery.
void NWUDPSocket::recordSendFailure(std::uint64_t generation, QString error) {
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return;
    }
    snapshot_.sendFailures += 1;
    snapshot_.lastError = std::move(error);
    needsRebuild_ = true;
}

} // namespace harlune
