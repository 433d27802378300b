#pragma once
// Frames one universe for a USB DMX interface that speaks the Enttec DMX USB Pro widget
// protocol: a send-DMX message (label 6) with start code 0 and the channel values. Stateless.

#include <cstdint>
#include <span>
#include <vector>

namespace harlune::EnttecFrameBuilder {

// Largest number of channel bytes one frame carries; further bytes are not sent.
inline constexpr std::size_t maxDmxChannels = 512;

// 0x7E, 6, data length (low, high; start code plus channels, 1...513), 0x00, the first
// min(n, 512) channel bytes unpadded, 0xE7: n + 6 bytes.
std::vector<std::uint8_t> buildSendDmxFrame(std::span<const std::uint8_t> channels);

} // namespace harlune::EnttecFrameBuilder
