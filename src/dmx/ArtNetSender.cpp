/*
 * Builds each ArtDmx packet under a fresh sequence number and passes it straight to the transport.
 */
#include "dmx/ArtNetSender.h"

#include "dmx/ArtNetPacketBuilder.h"

namespace harlune {

void ArtNetSender::send(std::int64_t universe, std::span<const std::uint8_t> channels,
                        const QString& host) {
    // 255 + 1 narrows to 0, which is skipped.
    sequence_ = static_cast<std::uint8_t>(sequence_ + 1);
    if (sequence_ == 0) {
        sequence_ = 1;
    }
    const std::vector<std::uint8_t> packet =
        ArtNetPacketBuilder::buildArtDmxPacket(universe, sequence_, 0, channels);
    transport_.send(packet, host, artNetPort);
}

} // namespace harlune
