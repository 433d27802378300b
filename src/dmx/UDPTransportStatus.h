#pragma once
// What the Art-Net UDP transport has done so far, as the health diagnosis and the connections
// screen read it. The counters only grow; the other fields describe the current connection.

#include <QString>

#include <cstdint>
#include <optional>

namespace harlune {

struct UDPTransportStatus {
    // The current connection last reported the ready state.
    bool isReady = false;
    // The last transport state: "idle", "connecting", "setup", "preparing", "ready", "waiting",
    // "failed" or "cancelled".
    QString stateDescription = QStringLiteral("idle");
    // One per send call, counted when the connection is resolved, whether or not the datagram
    // then leaves the machine.
    std::int64_t packetsSent = 0;
    // Sends that the network refused.
    std::int64_t sendFailures = 0;
    // The platform's description of the last error (a refused send, or a waiting or failed
    // connection); a ready connection clears it.
    std::optional<QString> lastError;
    // Connections rebuilt to an unchanged host and port.
    std::int64_t recoveries = 0;

    bool operator==(const UDPTransportStatus&) const = default;
};

} // namespace harlune
