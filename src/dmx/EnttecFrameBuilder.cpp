/*
 * Lays out one message as a five-byte header, the channel bytes and an end byte, in a single
 * exactly sized buffer.
 */
#include "dmx/EnttecFrameBuilder.h"

#include <algorithm>
#include <cstring>

namespace harlune::EnttecFrameBuilder {

namespace {

constexpr std::uint8_t startOfMessage = 0x7E;
constexpr std::uint8_t labelSendDmx = 6;
constexpr std::uint8_t dmxStartCode = 0x00;
constexpr std::uint8_t endOfMessage = 0xE7;
constexpr std::size_t headerSize = 5;

} // namespace

std::vector<std::uint8_t> buildSendDmxFrame(std::span<const std::uint8_t> channels) {
    const std::size_t count = std::min(channels.size(), maxDmxChannels);
    // The start code counts as data: 512 channels give 513, or 0x0201, stored as 0x01 then 0x02,
    // and no channels give 1.
    const std::size_t dataLength = count + 1;
    std::vector<std::uint8_t> frame(headerSize + count + 1);
    frame[0] = startOfMessage;
    frame[1] = labelSendDmx;
    frame[2] = static_cast<std::uint8_t>(dataLength & 0xFF);
    frame[3] = static_cast<std::uint8_t>(dataLength >> 8);
    frame[4] = dmxStartCode;
    if (count > 0) {
        std::memcpy(frame.data() + headerSize, channels.data(), count);
    }
    frame[headerSize + count] = endOfMessage;
    return frame;
}

} // namespace harlune::EnttecFrameBuilder
