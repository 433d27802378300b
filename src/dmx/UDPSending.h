#pragma once
// The datagram transport the Art-Net sender hands its packets to. `NWUDPSocket` is the one
// production adopter; tests give the sender a recording fake.

#include "dmx/UDPTransportStatus.h"

#include <QString>

#include <cstdint>
#include <span>

namespace harlune {

class UDPSending {
public:
    virtual ~UDPSending() = default;

    // Sends `packet` as one datagram to `host` (a name or an address) and `port`. Returns at
    // once and never fails to the caller: problems end up in `snapshot()`.
    virtual void send(std::span<const std::uint8_t> packet, const QString& host,
                      std::uint16_t port) = 0;

    // A copy of the transport's status. Safe from any thread.
    virtual UDPTransportStatus snapshot() const = 0;
};

} // namespace harlune
