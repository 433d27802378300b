#include "dmx/ArtNetPacketBuilder.h"

#include <algorithm>
#include <cstring>

namespace harlune::ArtNetPacketBuilder {

namespace {

constexpr std::uint16_t opDmx = 0x5000;
constexpr std::uint16_t opPoll = 0x2000;
constexpr std::uint16_t protocolVersion = 14;
constexpr std::int64_t maxPortAddress = 32767;

// Writes the ID, the OpCode (little-endian) and ProtVer (big-endian): the first 12 bytes.
void writeCommonHeader(std::uint8_t* out, std::uint16_t opCode) {
    std::memcpy(out, artNetId.data(), artNetId.size());
    out[8] = static_cast<std::uint8_t>(opCode & 0xFF);
    out[9] = static_cast<std::uint8_t>(opCode >> 8);
    out[10] = static_cast<std::uint8_t>(protocolVersion >> 8);
    out[11] = static_cast<std::uint8_t>(protocolVersion & 0xFF);
}

// Number of channel bytes sent and number of payload bytes they make (with padding).
struct PayloadShape {
    std::size_t copied;
    std::size_t length;
};

PayloadShape payloadShape(std::size_t channelCount) {
    const std::size_t copied = std::min(channelCount, maxDmxChannels);
    if (copied == 0) {
        return {0, 2};
    }
    return {copied, copied + (copied % 2)};
}

} // namespace

std::vector<std::uint8_t> buildArtDmxPacket(std::int64_t universe, std::uint8_t sequence,
                                            std::uint8_t physical,
                                            std::span<const std::uint8_t> channels) {
    const std::int64_t address = std::clamp<std::int64_t>(universe, 0, maxPortAddress);
    const PayloadShape shape = payloadShape(channels.size());

    // Zero-filled, so the padding bytes of an empty or odd payload are already in place.
    std::vector<std::uint8_t> packet(artDmxHeaderSize + shape.length);
    std::uint8_t* out = packet.data();
    writeCommonHeader(out, opDmx);
    out[12] = sequence;
    out[13] = physical;
    out[14] = static_cast<std::uint8_t>(address & 0xFF);
    out[15] = static_cast<std::uint8_t>(address >> 8);
    out[16] = static_cast<std::uint8_t>(shape.length >> 8);
    out[17] = static_cast<std::uint8_t>(shape.length & 0xFF);
    if (shape.copied > 0) {
        std::memcpy(out + artDmxHeaderSize, channels.data(), shape.copied);
    }
    return packet;
}

std::vector<std::uint8_t> buildArtPollPacket() {
    std::vector<std::uint8_t> packet(14);
    writeCommonHeader(packet.data(), opPoll);
    // Flags (TalkToMe) and DiagPriority stay 0.
    return packet;
}

std::vector<std::uint8_t> normalizedPayload(std::span<const std::uint8_t> channels) {
    const PayloadShape shape = payloadShape(channels.size());
    std::vector<std::uint8_t> payload(shape.length);
    std::copy_n(channels.begin(), shape.copied, payload.begin());
    return payload;
}

} // namespace harlune::ArtNetPacketBuilder
