#pragma once
// One UDP flow to one host and port, as `NWUDPSocket` drives it: set up on the socket's serial
// queue (name resolution may take seconds there, never on the main thread), used for
// non-blocking sends from the main thread, cancelled on the queue when it is replaced.
// `BSDUDPConnector` makes the production flows; tests inject connectors whose flows report
// whatever states a test needs.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace harlune {

enum class UDPConnectionState { setup, preparing, ready, waiting, failed, cancelled };

// Receives each state a connection goes through; waiting and failed carry the platform's
// description of the error.
using UDPStateHandler = std::function<void(UDPConnectionState, std::optional<QString> error)>;

class UDPConnection {
public:
    virtual ~UDPConnection() = default;

    // Set-up queue only. Resolves the host, opens and connects the socket and reports the states
    // through `handler`, ending in ready, waiting or failed. May block while a name resolves. An
    // adopter may also keep `handler` and report later states from the same queue.
    virtual void start(const UDPStateHandler& handler) = 0;

    // Main thread only. Hands one datagram to the network without blocking. Returns the
    // platform's error description when the network refused it. A datagram on a connection that
    // is not ready, or was cancelled, is dropped without an error.
    virtual std::optional<QString> send(std::span<const std::uint8_t> datagram) = 0;

    // Set-up queue only. Stops the connection: later sends are dropped. Reports the cancelled
    // state. The socket itself closes when the last reference to the connection goes away.
    virtual void cancel(const UDPStateHandler& handler) = 0;
};

class UDPConnector {
public:
    virtual ~UDPConnector() = default;

    // A connection that is not started yet. Called on the main thread; does no I/O.
    virtual std::shared_ptr<UDPConnection> makeConnection(const QString& host,
                                                          std::uint16_t port) = 0;
};

} // namespace harlune
