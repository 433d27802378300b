#pragma once
// The two outputs the routes send to. `LiveDmxOutput` is the production adopter.

#include <QString>

#include <cstdint>
#include <span>

namespace harlune {

class DmxRouteSink {
public:
    virtual ~DmxRouteSink() = default;

    // One ArtDmx packet for port-address `universe` to UDP port 6454 of `host`.
    virtual void sendArtNet(std::int64_t universe, std::span<const std::uint8_t> channels,
                            const QString& host) = 0;

    // One send-DMX frame to the USB DMX interface, when one can be found.
    virtual void sendEnttec(std::span<const std::uint8_t> channels) = 0;
};

} // namespace harlune
