/*
 * Checks the bytes of ArtDmx and ArtPoll packets, first as whole packets against literal lists,
 * then field by field through tables of edge values. The field tests rely on an 18-byte header:
 * sequence at offset 12, physical at 13, universe at 14 and 15 with the low byte first, payload
 * length at 16 and 17 with the high byte first. Channel data follows from offset 18.
 */
#include "dmx/ArtNetPacketBuilder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Channel i holds i + 1 cut to eight bits, so index 0 holds 1 and index 255 wraps to 0. With 511
// channels the last one holds 255, which keeps it distinct from the zero pad byte behind it.
Bytes countingChannels(std::size_t count) {
    Bytes channels(count);
    for (std::size_t i = 0; i < count; ++i) {
        channels[i] = static_cast<std::uint8_t>(i + 1);
    }
    return channels;
}

TEST(ArtNetPacketBuilder, ArtDmxWithThreeChannelsIsPaddedToAnEvenLength) {
    const Bytes channels = {0x11, 0x22, 0x33};
    // Universe 300 is 0x012C, so 0x2C comes first and 0x01 second. Three channels are rounded up
    // to a length of 4, and that length counts the pad byte.
    const Bytes expected = {// "Art-Net\0"
                            'A', 'r', 't', '-', 'N', 'e', 't', 0x00,
                            // OpDmx    ver 14      seq   phys  sub   net   len 4
                            0x00, 0x50, 0x00, 0x0E, 0x07, 0x02, 0x2C, 0x01, 0x00, 0x04,
                            // data             pad
                            0x11, 0x22, 0x33, 0x00};
    EXPECT_EQ(ArtNetPacketBuilder::buildArtDmxPacket(300, 7, 2, channels), expected);
}

TEST(ArtNetPacketBuilder, ArtDmxWithNoChannelsCarriesTwoZeroBytes) {
    const Bytes expected = {// "Art-Net\0"
                            'A', 'r', 't', '-', 'N', 'e', 't', 0x00,
                            // OpDmx    ver 14      seq   phys  sub   net   len 2
                            0x00, 0x50, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                            // data
                            0x00, 0x00};
    EXPECT_EQ(ArtNetPacketBuilder::buildArtDmxPacket(0, 0, 0, {}), expected);
}

TEST(ArtNetPacketBuilder, ArtPollIsFourteenFixedBytes) {
    const Bytes expected = {// "Art-Net\0"
                            'A', 'r', 't', '-', 'N', 'e', 't', 0x00,
                            // OpPoll   ver 14      flags diag
                            0x00, 0x20, 0x00, 0x0E, 0x00, 0x00};
    EXPECT_EQ(ArtNetPacketBuilder::buildArtPollPacket(), expected);
}

TEST(ArtNetPacketBuilder, PayloadLengthIsEvenAndAtMost512) {
    // The length is what the packet announces and carries; copied is how many of those bytes come
    // from the input. Where length is larger, the remainder must be zero.
    struct Case {
        const char* name;
        std::size_t channels;
        std::size_t length;
        std::size_t copied;
    };
    const Case cases[] = {
        {"no channels give two zero bytes", 0, 2, 0},
        {"one channel is padded", 1, 2, 1},
        {"an even count is unchanged", 24, 24, 24},
        {"511 channels are padded to 512", 511, 512, 511},
        {"512 channels fill the packet", 512, 512, 512},
        {"600 channels keep the first 512", 600, 512, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes channels = countingChannels(c.channels);
        const Bytes packet = ArtNetPacketBuilder::buildArtDmxPacket(1, 1, 0, channels);
        // Has to be an ASSERT: the lines below index into the packet and would read out of bounds
        // if it were too short.
        ASSERT_EQ(packet.size(), 18 + c.length);
        // For 512 bytes (0x0200) the two length bytes are 2 and 0; for 24 they are 0 and 24.
        EXPECT_EQ(packet[16], c.length >> 8);
        EXPECT_EQ(packet[17], c.length & 0xFF);

        Bytes expectedPayload(channels.begin(), channels.begin() + c.copied);
        expectedPayload.resize(c.length, 0x00);
        EXPECT_EQ(Bytes(packet.begin() + 18, packet.end()), expectedPayload);
        EXPECT_EQ(ArtNetPacketBuilder::normalizedPayload(channels), expectedPayload);
    }
}

TEST(ArtNetPacketBuilder, UniverseIsClampedToTheFifteenBitPortAddress) {
    struct Case {
        const char* name;
        std::int64_t universe;
        std::uint8_t subUni;
        std::uint8_t net;
    };
    // The row for 40000 tells clamping from masking: keeping just the low fifteen bits of 0x9C40
    // would give 0x40 and 0x1C, whereas clamping to 32767 (0x7FFF) gives 0xFF and 0x7F.
    const Case cases[] = {
        {"zero", 0, 0x00, 0x00},
        {"256 is net 1", 256, 0x00, 0x01},
        {"300 is net 1 sub 0x2C", 300, 0x2C, 0x01},
        {"the largest address", 32767, 0xFF, 0x7F},
        {"negative becomes 0", -5, 0x00, 0x00},
        {"the most negative becomes 0", INT64_MIN, 0x00, 0x00},
        {"above the range becomes 32767", 40000, 0xFF, 0x7F},
        {"the largest integer becomes 32767", INT64_MAX, 0xFF, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = ArtNetPacketBuilder::buildArtDmxPacket(c.universe, 1, 0, {});
        EXPECT_EQ(packet[14], c.subUni);
        EXPECT_EQ(packet[15], c.net);
    }
}

TEST(ArtNetPacketBuilder, SequenceAndPhysicalAreCopiedUnchanged) {
    // Zero passes through the builder as it is. Skipping 0 when the counter wraps is the job of
    // the sender that supplies the number.
    for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{255}}) {
        const Bytes packet = ArtNetPacketBuilder::buildArtDmxPacket(0, value, value, {});
        EXPECT_EQ(packet[12], value);
        EXPECT_EQ(packet[13], value);
    }
}

} // namespace
} // namespace harlune
