#pragma once
// The production UDP flows: one connected, non-blocking BSD datagram socket per connection, with
// broadcast allowed so a broadcast address can be the Art-Net host. The socket headers stay in
// BSDUDPConnector.cpp.

#include "dmx/UDPConnection.h"

namespace harlune {

class BSDUDPConnector final : public UDPConnector {
public:
    // The host is resolved by the system resolver when the connection starts (a dotted address
    // resolves at once); the port is the UDP destination port.
    std::shared_ptr<UDPConnection> makeConnection(const QString& host, std::uint16_t port) override;
};

} // namespace harlune
