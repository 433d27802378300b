#pragma once
// Numbers and builds the ArtDmx packets of every Art-Net route and hands them to a transport.
// One sequence counter serves all routes, so two Art-Net routes take consecutive numbers in one
// tick. The sequence runs 1...255 and wraps to 1: 0 would switch the receiver's sequencing off.
// Main thread only.

#include "dmx/UDPSending.h"

#include <QString>

#include <cstdint>
#include <span>

namespace harlune {

class ArtNetSender final {
public:
    // The UDP port every ArtDmx packet goes to.
    static constexpr std::uint16_t artNetPort = 6454;

    // `transport` must outlive the sender.
    explicit ArtNetSender(UDPSending& transport) : transport_(transport) {}

    // Sends one ArtDmx packet (Physical 0) for port-address `universe` to `host`.
    void send(std::int64_t universe, std::span<const std::uint8_t> channels, const QString& host);

    UDPSending& transport() const { return transport_; }

private:
    UDPSending& transport_;
    std::uint8_t sequence_ = 0; // of the last packet sent; 0 before the first
};

} // namespace harlune
