/*
 * Sends DMX buffers along route lists and checks what reaches the network and the serial port.
 * Each tick is one pass over the routes with the fixture's current settings, after which the tests
 * read what the fakes recorded. The output lives for a whole test, so its sequence counter, its
 * open port and the recorded traffic carry over from tick to tick, and the order of ticks matters.
 */
#include "dmx/DmxOutputRouter.h"

#include "dmx/EnttecFrameBuilder.h"
#include "dmx/LiveDmxOutput.h"
#include "support/FakeSerialPort.h"
#include "support/FakeUDPSending.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The send rules over a real `LiveDmxOutput` whose transport and serial ports are fakes, so
// sequence numbers and frames are the production ones.
class SendAlongRoutes : public ::testing::Test {
protected:
    SendAlongRoutes() {
        auto transport = std::make_unique<test::FakeUDPSending>();
        // The raw pointer has to be taken before the move below empties the local one. The output
        // owns the transport from then on, so this pointer is valid only as long as output_ lives.
        transport_ = transport.get();
        // The lambda reads candidates_ when it is called, not when it is created, which lets a
        // test make an interface appear or vanish between ticks.
        output_ =
            std::make_unique<LiveDmxOutput>(EnttecSerialSender(test::fakeSerialPortFactory(serial_),
                                                               [this] { return candidates_; }),
                                            std::move(transport));
    }

    // Settings are passed afresh on each call, so a test switches an output on or off by assigning
    // settings_ before the next tick.
    void tick(const DmxBuffers& buffers, const std::vector<UniverseRoute>& routes) {
        DmxOutputRouter::sendAlongRoutes(*output_, buffers, routes, settings_);
    }
    // Offset 12 of an ArtDmx packet holds the sequence number.
    std::vector<std::uint8_t> sequences() const {
        std::vector<std::uint8_t> numbers;
        for (const auto& datagram : transport_->sent) {
            numbers.push_back(datagram.packet[12]);
        }
        return numbers;
    }

    // Declared ahead of output_, as is candidates_. Members are destroyed in reverse order, so
    // both still exist while the output and its serial sender are torn down.
    std::shared_ptr<test::FakeSerialLog> serial_ = std::make_shared<test::FakeSerialLog>();
    QStringList candidates_ = {"/dev/ttyUSB0"};
    test::FakeUDPSending* transport_ = nullptr;
    std::unique_ptr<LiveDmxOutput> output_;
    // In order: Art-Net enabled, Enttec enabled, Art-Net host.
    DmxOutputSettings settings_{true, true, "2.0.0.10"};
    const Bytes universe1_ = Bytes(512, 0x11);
    const Bytes universe2_ = Bytes(512, 0x22);
};

TEST_F(SendAlongRoutes, TwoArtNetRoutesOfOneUniverseTakeConsecutiveSequenceNumbers) {
    const std::vector<UniverseRoute> routes = {{1, UniverseRoute::ArtNet{0}},
                                               {1, UniverseRoute::ArtNet{1}}};
    // Both routes read the same buffer, yet each packet takes a number of its own. Two routes over
    // two ticks give 1, 2, 3, 4, not one number per tick or per universe.
    tick({{1, universe1_}}, routes);
    tick({{1, universe1_}}, routes);

    ASSERT_EQ(transport_->sent.size(), 4u);
    EXPECT_EQ(sequences(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // In list order: SubUni 0, then 1, each to the configured host on port 6454.
    EXPECT_EQ(transport_->sent[0].packet[14], 0);
    EXPECT_EQ(transport_->sent[1].packet[14], 1);
    for (const auto& datagram : transport_->sent) {
        EXPECT_EQ(datagram.host, "2.0.0.10");
        EXPECT_EQ(datagram.port, 6454);
        EXPECT_EQ(Bytes(datagram.packet.begin() + 18, datagram.packet.end()), universe1_);
    }
}

TEST_F(SendAlongRoutes, RoutesThatSendNothingLeaveTheSequenceAlone) {
    struct Case {
        const char* name;
        DmxBuffers buffers;
        std::vector<UniverseRoute> routes;
        DmxOutputSettings settings;
    };
    // Lists one route of each kind for universe 1, so a row using it shows that neither transport
    // was touched, whatever the route.
    const std::vector<UniverseRoute> everyKind = {{1, UniverseRoute::ArtNet{0}},
                                                  {1, UniverseRoute::Enttec{}},
                                                  {1, UniverseRoute::Unmapped{}}};
    const Case cases[] = {
        {"an empty map", {}, everyKind, {true, true, "2.0.0.10"}},
        {"no buffer for the route's universe", {{2, universe2_}}, everyKind, {true, true, "h"}},
        {"both outputs disabled", {{1, universe1_}}, everyKind, {false, false, "2.0.0.10"}},
        {"an unmapped route",
         {{1, universe1_}},
         {{1, UniverseRoute::Unmapped{}}},
         {true, true, "h"}},
        {"no routes", {{1, universe1_}}, {}, {true, true, "2.0.0.10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_ = c.settings;
        tick(c.buffers, c.routes);
        // The record is never cleared between rows, so a packet sent by an earlier row would make
        // the later ones fail too.
        EXPECT_TRUE(transport_->sent.empty());
        EXPECT_EQ(serial_->portsMade, 0); // the serial side was not even searched
    }
    // The next packet that is sent still carries sequence 1.
    settings_ = {true, false, "2.0.0.10"};
    // The five rows above ran on this same output, so a number used up by any of them would make
    // this packet carry 2 or more. With Enttec switched off, the serial route in the list still
    // makes no port.
    tick({{1, universe1_}}, everyKind);
    EXPECT_EQ(sequences(), std::vector<std::uint8_t>{1});
    EXPECT_EQ(serial_->portsMade, 0);
}

TEST_F(SendAlongRoutes, EachOutputFollowsItsOwnSwitch) {
    const std::vector<UniverseRoute> routes = {{1, UniverseRoute::ArtNet{0}},
                                               {2, UniverseRoute::Enttec{}}};
    // Buffers for both universes are supplied on both ticks, so the switches alone decide which
    // route sends.
    settings_ = {false, true, "2.0.0.10"};
    tick({{1, universe1_}, {2, universe2_}}, routes);
    EXPECT_TRUE(transport_->sent.empty());
    ASSERT_EQ(serial_->writes.size(), 1u);
    EXPECT_EQ(serial_->writes[0], EnttecFrameBuilder::buildSendDmxFrame(universe2_));

    settings_ = {true, false, "2.0.0.10"};
    tick({{1, universe1_}, {2, universe2_}}, routes);
    EXPECT_EQ(transport_->sent.size(), 1u);
    // Still the one write from the first tick: the record adds up over the test.
    EXPECT_EQ(serial_->writes.size(), 1u);
}

TEST_F(SendAlongRoutes, AnEnttecRouteWithoutAnInterfaceSendsNothingUntilOneAppears) {
    // With no candidate there is nothing to try, so no open failure is reported. That keeps a
    // missing interface apart from one that is listed but cannot be opened.
    candidates_.clear();
    const std::vector<UniverseRoute> routes = {{1, UniverseRoute::Enttec{}}};
    tick({{1, universe1_}}, routes);
    EXPECT_FALSE(output_->enttecPortIsOpen());
    EXPECT_EQ(output_->enttecOpenFailure(), std::nullopt);

    candidates_ = {"/dev/ttyUSB0"};
    // The search, the opening and the write happen within one tick, so this buffer already goes
    // out.
    tick({{1, universe1_}}, routes);
    EXPECT_TRUE(output_->enttecPortIsOpen());
    EXPECT_EQ(output_->enttecPortPath(), "/dev/ttyUSB0");
    EXPECT_EQ(serial_->writes.size(), 1u);
}

TEST_F(SendAlongRoutes, AWriteErrorDropsThePortUntilTheNextSendFindsOne) {
    const std::vector<UniverseRoute> routes = {{1, UniverseRoute::Enttec{}}};
    tick({{1, universe1_}}, routes);
    // The failing write drops the port within its own tick. The candidate is still listed, so the
    // third tick opens it again without any explicit reconnect.
    serial_->failNextWrite = true;
    tick({{1, universe1_}}, routes);
    EXPECT_FALSE(output_->enttecPortIsOpen());
    EXPECT_EQ(output_->enttecPortPath(), std::nullopt);

    tick({{1, universe1_}}, routes);
    EXPECT_TRUE(output_->enttecPortIsOpen());
}

TEST_F(SendAlongRoutes, DisconnectingEnttecClosesThePortAndTheOutputReportsTheOpenFailure) {
    tick({{1, universe1_}}, {{1, UniverseRoute::Enttec{}}});
    output_->disconnectEnttec();
    EXPECT_EQ(serial_->closed, QStringList{"/dev/ttyUSB0"});
    EXPECT_FALSE(output_->enttecPortIsOpen());
    EXPECT_EQ(output_->enttecPortPath(), std::nullopt);

    // After the disconnect no port is held, so the next tick has to open one, and this makes that
    // attempt fail. The failure stays readable on the output afterwards, with the path in its
    // description.
    serial_->unopenable = {"/dev/ttyUSB0"};
    tick({{1, universe1_}}, {{1, UniverseRoute::Enttec{}}});
    ASSERT_TRUE(output_->enttecOpenFailure());
    EXPECT_EQ(output_->enttecOpenFailure()->description(),
              "Failed to open serial port at /dev/ttyUSB0");
}

TEST_F(SendAlongRoutes, TheOutputReadsTheTransportStatus) {
    // The two routes are identical, and both send: duplicates in the list are not merged, hence a
    // count of 2.
    tick({{1, universe1_}}, {{1, UniverseRoute::ArtNet{0}}, {1, UniverseRoute::ArtNet{0}}});
    EXPECT_EQ(output_->artNetTransportStatus().packetsSent, 2);
}

} // namespace
} // namespace harlune
