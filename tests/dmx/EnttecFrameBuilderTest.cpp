/*
 * Pins down the exact bytes of a DMX send frame: five bytes before the channel data, the last of
 * them a zero start code, then the channels and one closing byte. Two tests compare short frames
 * whole, and the third checks the length field and the cut at 512 channels.
 */
#include "dmx/EnttecFrameBuilder.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(EnttecFrameBuilder, NoChannelsGiveTheShortestFrame) {
    // SOM   label len lo len hi start EOM
    const Bytes expected = {0x7E, 0x06, 0x01, 0x00, 0x00, 0xE7};
    EXPECT_EQ(EnttecFrameBuilder::buildSendDmxFrame({}), expected);
}

TEST(EnttecFrameBuilder, ChannelsFollowTheStartCodeUnpadded) {
    const Bytes channels = {0xFF, 0x00, 0x80};
    // SOM   label len 4 lo/hi   start data              EOM
    const Bytes expected = {0x7E, 0x06, 0x04, 0x00, 0x00, 0xFF, 0x00, 0x80, 0xE7};
    EXPECT_EQ(EnttecFrameBuilder::buildSendDmxFrame(channels), expected);
}

TEST(EnttecFrameBuilder, LengthCountsTheStartCodeAndAtMost512Channels) {
    struct Case {
        const char* name;
        std::size_t channels;
        std::uint8_t lengthLow;
        std::uint8_t lengthHigh;
        std::size_t frameSize;
    };
    const Case cases[] = {
        {"24 channels are not filled up", 24, 25, 0x00, 30},
        {"512 channels", 512, 0x01, 0x02, 518},
        {"600 channels keep the first 512", 600, 0x01, 0x02, 518},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes channels(c.channels);
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // A period of 251 differs from 256, so data shifted by a whole byte count shows:
            // channel 256 holds 5, not the 0 of channel 0.
            channels[i] = static_cast<std::uint8_t>(i % 251);
        }
        const Bytes frame = EnttecFrameBuilder::buildSendDmxFrame(channels);
        // Fatal on a mismatch because the indexing and iterator arithmetic below rely on this
        // size.
        ASSERT_EQ(frame.size(), c.frameSize);
        EXPECT_EQ(frame[2], c.lengthLow);
        EXPECT_EQ(frame[3], c.lengthHigh);
        EXPECT_EQ(frame[4], 0x00);
        EXPECT_EQ(Bytes(frame.begin() + 5, frame.end() - 1),
                  Bytes(channels.begin(), channels.begin() + (c.frameSize - 6)));
        EXPECT_EQ(frame.back(), 0xE7);
    }
}

} // namespace
} // namespace harlune
