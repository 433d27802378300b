#pragma once
// The Art-Net UDP transport: one connected UDP flow to the host and port of the latest send,
// reused while it is healthy and rebuilt when it is not, with the counters of
// `UDPTransportStatus`.
//
// Threads: `send` runs on the main thread and never blocks: it hands the datagram to a
// non-blocking socket, and a datagram for a connection that is not ready yet is dropped (and
// still counted in `packetsSent`). Connection set-up (name resolution, socket, connect) and
// cancellation run on the serial queue "vantrel.bridge.artnet-udp", so a slow name lookup never
// stalls the 60 Hz loop. Every state report and every send error carries the generation of the
// connection it comes from; one from a connection that has been replaced changes nothing.
// `snapshot` may be read from any thread.
//
// There is no timer: a connection that has not become ready is rebuilt by the first send more
// than `readinessDeadline` seconds after it was opened.

#include "core/Clock.h"
#include "core/InheritingMutex.h"
#include "core/SerialQueue.h"
#include "dmx/UDPConnection.h"
#include "dmx/UDPSending.h"

#include <memory>
#include <mutex>
#include <optional>

namespace harlune {

class NWUDPSocket final : public UDPSending {
public:
    // Seconds a connection that is not ready stays in use after it was opened.
    static constexpr double readinessDeadline = 3.0;

    // Production transport: BSD sockets, the monotonic clock.
    NWUDPSocket();
    // `clock` must outlive the socket.
    NWUDPSocket(std::unique_ptr<UDPConnector> connector, const Clock& clock);
    ~NWUDPSocket() override;

    NWUDPSocket(const NWUDPSocket&) = delete;
    NWUDPSocket& operator=(const NWUDPSocket&) = delete;

    void send(std::span<const std::uint8_t> packet, const QString& host,
              std::uint16_t port) override;
    UDPTransportStatus snapshot() const override;

    // Waits until the queue has run every set-up and cancellation handed to it so far. Tests
    // use it to know that a connection has started; never call it from the queue itself.
    void waitForQueue();

private:
    struct Resolved {
        std::shared_ptr<UDPConnection> connection;
        std::uint64_t generation = 0;
    };

    Resolved resolveConnection(const QString& host, std::uint16_t port);
    void recordState(std::uint64_t generation, UDPConnectionState state,
                     std::optional<QString> error);
    void recordSendFailure(std::uint64_t generation, QString error);
    UDPStateHandler stateHandler(std::uint64_t generation);
    void cancelOnQueue(std::shared_ptr<UDPConnection> connection, std::uint64_t generation);

    const std::unique_ptr<UDPConnector> connector_;
    const Clock& clock_;

    // Guards every field below. Held only while fields are read or written: never while a
    // connection is made, started, used or cancelled, and never together with another lock.
    // The sends come from the real-time output thread, so a status reader that is preempted
    // while it holds the lock is raised until it lets go.
    mutable InheritingMutex lock_;
    std::shared_ptr<UDPConnection> connection_;
    std::uint64_t generation_ = 0; // of `connection_`; 0 before the first one
    std::optional<QString> connectedHost_;
    std::optional<std::uint16_t> connectedPort_;
    std::optional<double> connectedAt_; // monotonic seconds
    bool isReady_ = false;
    bool needsRebuild_ = false;
    UDPTransportStatus snapshot_;

    // Declared last so it is destroyed first: its destructor runs the jobs still queued while
    // every field they touch is alive.
    SerialQueue queue_{"vantrel.bridge.artnet-udp"};
};

} // namespace harlune
