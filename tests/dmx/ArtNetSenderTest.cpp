#include "dmx/ArtNetSender.h"

#include "dmx/ArtNetPacketBuilder.h"
#include "dmx/NWUDPSocket.h"
#include "support/FakeUDPSending.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ArtNetSender, BuildsArtDmxForPort6454WithPhysicalZero) {
    test::FakeUDPSending transport;
    ArtNetSender sender(transport);
    const Bytes channels = {10, 20, 30, 40};

    sender.send(300, channels, "2.0.0.10");

    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].host, "2.0.0.10");
    EXPECT_EQ(transport.sent[0].port, 6454);
    EXPECT_EQ(transport.sent[0].packet,
              ArtNetPacketBuilder::buildArtDmxPacket(300, 1, 0, channels));
}

TEST(ArtNetSender, SequenceStartsAtOneAndWrapsFrom255ToOne) {
    test::FakeUDPSending transport;
    ArtNetSender sender(transport);
    for (int i = 0; i < 256; ++i) {
        sender.send(0, Bytes{}, "2.0.0.10");
    }
    ASSERT_EQ(transport.sent.size(), 256u);
    EXPECT_EQ(transport.sent[0].packet[12], 1);
    EXPECT_EQ(transport.sent[1].packet[12], 2);
    EXPECT_EQ(transport.sent[254].packet[12], 255);
    EXPECT_EQ(transport.sent[255].packet[12], 1); // never 0: that would switch sequencing off
}

// Through the production transport to a receiver on 127.0.0.1, port 6454.
TEST(ArtNetSenderLoopback, PacketsArriveWithTheirBytesAndSequence) {
    test::UdpReceiver receiver("127.0.0.1", ArtNetSender::artNetPort, /*shareAddress=*/true);
    ASSERT_TRUE(receiver.isOpen()) << receiver.error();
    NWUDPSocket socket;
    ArtNetSender sender(socket);
    Bytes channels(512);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        channels[i] = static_cast<std::uint8_t>(i * 7);
    }

    // The first packet opens the connection; it is dropped unless the connection is ready.
    sender.send(1, channels, "127.0.0.1");
    socket.waitForQueue();
    ASSERT_TRUE(socket.snapshot().isReady)
        << socket.snapshot().lastError.value_or("").toStdString();

    // A packet 1 that went out before the connection reported ready is not counted below.
    if (std::optional<Bytes> early = receiver.receive(std::chrono::milliseconds(50))) {
        EXPECT_EQ((*early)[12], 1);
    }

    // Packets 2...255, then the wrap to 1, each read as it arrives.
    for (int i = 2; i <= 256; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t expectedSequence = i == 256 ? 1 : static_cast<std::uint8_t>(i);
        sender.send(1, channels, "127.0.0.1");
        const std::optional<Bytes> datagram = receiver.receive();
        ASSERT_TRUE(datagram);
        ASSERT_EQ(datagram->size(), 530u);
        const Bytes header = {// "Art-Net\0"
                              'A', 'r', 't', '-', 'N', 'e', 't', 0x00,
                              // OpDmx    ver 14      seq               phys  sub   net   len 512
                              0x00, 0x50, 0x00, 0x0E, expectedSequence, 0x00, 0x01, 0x00, 0x02,
                              0x00};
        EXPECT_EQ(Bytes(datagram->begin(), datagram->begin() + 18), header);
        EXPECT_EQ(Bytes(datagram->begin() + 18, datagram->end()), channels);
    }

    const UDPTransportStatus status = socket.snapshot();
    EXPECT_EQ(status.packetsSent, 256);
    EXPECT_EQ(status.sendFailures, 0);
    EXPECT_EQ(status.recoveries, 0);
}

} // namespace
} // namespace harlune
