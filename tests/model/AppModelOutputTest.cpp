// One tick's output: the merged buffers previewed and sent along every route in order, the
// ArtDmx sequence shared by all Art-Net routes, failing or empty routes skipped, the exact bytes
// on a real UDP socket and a pseudo-terminal, and the output settings stored and read back.

#include "dmx/ArtNetPacketBuilder.h"
#include "dmx/EnttecFrameBuilder.h"
#include "dmx/NWUDPSocket.h"
#include "model/AppModel.h"
#include "support/PseudoTerminal.h"
#include "support/TestModelHarness.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace harlune {
namespace {

using test::TestModelHarness;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A buffer whose channels are told apart: channel i holds (i × step + offset) % 256.
Bytes pattern(std::size_t length, std::uint8_t offset, std::uint8_t step = 1) {
    // Values wrap at 256: with offset 9 and step 3, channel index 82 holds 255 and index 83 holds
    // 258 % 256 = 2. Different offsets keep the buffers of one test distinguishable, so a swapped
    // universe shows up as wrong bytes.
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * step + offset) % 256);
    }
    return bytes;
}

// The 18 header bytes of an ArtDmx packet with Physical 0.
Bytes artDmxHeader(std::uint8_t sequence, std::uint16_t universe, std::uint16_t length) {
    // The two 16-bit fields at the end have opposite byte orders. Universe 0x0102 goes out as
    // 0x02, 0x01, while length 512 goes out as 0x02, 0x00.
    return {// "Art-Net\0"
            'A', 'r', 't', '-', 'N', 'e', 't', 0x00,
            // OpDmx   ver 14      seq       phys  SubUni(low) Net(high)
            0x00, 0x50, 0x00, 0x0E, sequence, 0x00, static_cast<std::uint8_t>(universe & 0xFF),
            static_cast<std::uint8_t>(universe >> 8),
            // length, big-endian
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
}

// The length field is taken from `channels` as given and nothing is padded here, so a test that
// expects an odd buffer on the wire must pass it with the padding byte already added. 512 channels
// give 18 + 512 = 530 bytes.
Bytes artDmx(std::uint8_t sequence, std::uint16_t universe, const Bytes& channels) {
    const Bytes header =
        artDmxHeader(sequence, universe, static_cast<std::uint16_t>(channels.size()));
    Bytes packet(header.size() + channels.size());
    std::copy(header.begin(), header.end(), packet.begin());
    std::copy(channels.begin(), channels.end(), packet.begin() + static_cast<long>(header.size()));
    return packet;
}

class AppModelOutput : public ::testing::Test {
protected:
    // The Art-Net universes 0 and 5 differ from their virtual universes 1 and 3, so sending the
    // wrong number would be noticed. Enttec output is not switched on here: the tests rely on it
    // being on from the start.
    void SetUp() override {
        harness_.serialCandidates() = {"/dev/serial/by-id/usb-ENTTEC_DMX_USB_PRO-if00-port0"};
        model().setArtnetEnabled(true);
        model().setArtnetHost("10.1.2.3");
        model().setRoutes({{1, UniverseRoute::ArtNet{0}},
                           {2, UniverseRoute::Enttec{}},
                           {3, UniverseRoute::ArtNet{5}},
                           {4, UniverseRoute::Unmapped{}}});
    }
    AppModel& model() { return harness_.model(); }
    std::uint8_t sequenceOf(std::size_t datagram) {
        // Byte 12 is the sequence: 8 bytes of identifier, 2 of opcode and 2 of version come before
        // it. at() throws on a missing datagram instead of reading past the end.
        return harness_.udp().sent.at(datagram).packet[12];
    }

    TestModelHarness harness_;
    // Buffer 3 is shorter than the rest so that the length field is tested too; 100 is even, so no
    // padding comes into it. Buffer 4 belongs to the unmapped route and must show in the preview
    // alone.
    const DmxBuffers buffers_ = {
        {1, pattern(512, 1)}, {2, pattern(512, 2)}, {3, pattern(100, 3)}, {4, pattern(512, 4)}};
};

TEST_F(AppModelOutput, OneCallPreviewsAndSendsEveryRouteInOrder) {
    // The setters in SetUp may have announced changes, so the count starts afresh and covers just
    // the one output call.
    harness_.clearAnnouncements();
    model().outputMergedDmx(buffers_);

    EXPECT_EQ(model().dmxPreview(), buffers_);
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::dmxPreview), 1);

    const auto& sent = harness_.udp().sent;
    ASSERT_EQ(sent.size(), 2u);
    // The Art-Net universe of the route goes out, not the virtual universe; one counter for both.
    EXPECT_EQ(sent[0].packet, artDmx(1, 0, buffers_.at(1)));
    EXPECT_EQ(sent[1].packet, artDmx(2, 5, buffers_.at(3)));
    for (const auto& datagram : sent) {
        EXPECT_EQ(datagram.host, "10.1.2.3");
        EXPECT_EQ(datagram.port, 6454);
    }
    ASSERT_EQ(harness_.serial().writes.size(), 1u);
    EXPECT_EQ(harness_.serial().writes[0], EnttecFrameBuilder::buildSendDmxFrame(buffers_.at(2)));
    EXPECT_TRUE(model().lastEngineBuffers().empty()) << "the merge keeps nothing of its own";
}

TEST_F(AppModelOutput, TheSequenceSkipsZeroAndStandsStillWhileArtNetIsOff) {
    const DmxBuffers one = {{1, pattern(8, 0)}};
    // With a buffer for virtual universe 1 alone, one of the four routes has something to send.
    // Each call is therefore one datagram, and the datagram at index 254 carries sequence 255.
    for (int i = 0; i < 255; ++i) {
        model().outputMergedDmx(one);
    }
    ASSERT_EQ(harness_.udp().sent.size(), 255u);
    EXPECT_EQ(sequenceOf(254), 255);

    model().setArtnetEnabled(false);
    model().outputMergedDmx(one);
    EXPECT_EQ(harness_.udp().sent.size(), 255u) << "nothing sent while off";

    model().setArtnetEnabled(true);
    model().outputMergedDmx(one);
    EXPECT_EQ(sequenceOf(255), 1) << "after 255 comes 1, never 0; the pause took no number";
}

TEST_F(AppModelOutput, RoutesWithoutABufferOrDestinationSendNothingAndTheRestAreServed) {
    model().setRoutes({{4, UniverseRoute::Unmapped{}},
                       {9, UniverseRoute::ArtNet{1}}, // no buffer for virtual universe 9
                       {9, UniverseRoute::Enttec{}},
                       {3, UniverseRoute::ArtNet{2}},
                       {2, UniverseRoute::Enttec{}},
                       {2, UniverseRoute::Enttec{}}});
    model().outputMergedDmx(buffers_);
    ASSERT_EQ(harness_.udp().sent.size(), 1u);
    // The sequence is 1 although an Art-Net route stands earlier in the list: that route had no
    // buffer, and a skipped route takes no number.
    EXPECT_EQ(harness_.udp().sent[0].packet, artDmx(1, 2, buffers_.at(3)));
    ASSERT_EQ(harness_.serial().writes.size(), 2u) << "two routes to the interface: two frames";

    model().setRoutes({});
    harness_.clearAnnouncements();
    model().outputMergedDmx(buffers_);
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::dmxPreview), 1)
        << "an empty route list still updates the preview";
    // Still the one datagram from before the routes were emptied.
    EXPECT_EQ(harness_.udp().sent.size(), 1u);
}

TEST_F(AppModelOutput, TheLiveDeskIsPreviewedAndSentButNotKept) {
    model().setDeskLive(true);
    model().setDeskUniverse(1);
    model().setDeskLevels(std::vector<double>(24, 1.0));
    model().setDeskGrandMaster(0.5);
    model().outputMergedDmx(buffers_);

    Bytes expected = buffers_.at(1);
    // Full level at half master is expected as 128: half of 255 is 127.5, rounded up. The 24 desk
    // levels cover the first 24 channels, and the remaining channels keep the engine's values.
    std::fill_n(expected.begin(), 24, 128);
    EXPECT_EQ(model().dmxPreview().at(1), expected);
    EXPECT_EQ(harness_.udp().sent[0].packet, artDmx(1, 0, expected));

    // The desk's universe without a route: previewed, sent nowhere.
    model().setDeskUniverse(7);
    model().outputMergedDmx(buffers_);
    ASSERT_TRUE(model().dmxPreview().contains(7));
    // The engine has no buffer for universe 7, so this entry exists in the preview because of the
    // desk alone.
    EXPECT_EQ(model().dmxPreview().at(7)[0], 128);
    // Two Art-Net routes over two calls make four datagrams; universe 7 added none.
    EXPECT_EQ(harness_.udp().sent.size(), 4u);

    // Out of live mode the next call sends the engine's own values again.
    model().setDeskLive(false);
    model().outputMergedDmx(buffers_);
    // The third call takes sequences 5 and 6 in route order, so the last datagram is the one for
    // universe 5 and the one before it is for universe 0. The latter equals the plain buffer
    // again, which shows that no desk value was left behind.
    EXPECT_EQ(harness_.udp().sent.back().packet, artDmx(6, 5, buffers_.at(3)));
    EXPECT_EQ(harness_.udp().sent[harness_.udp().sent.size() - 2].packet,
              artDmx(5, 0, buffers_.at(1)));
    EXPECT_FALSE(model().dmxPreview().contains(7));
}

TEST_F(AppModelOutput, AFailedEnttecWriteDropsThePortAndTheNextRoutesAreStillServed) {
    // The Enttec route comes first on purpose: the Art-Net route can then prove that the loop went
    // on after the failure.
    model().setRoutes({{2, UniverseRoute::Enttec{}}, {1, UniverseRoute::ArtNet{0}}});
    harness_.serial().failNextWrite = true;
    model().outputMergedDmx(buffers_);
    EXPECT_TRUE(harness_.serial().writes.empty());
    EXPECT_FALSE(model().dmxOutput().enttecPortPath()) << "port and path forgotten";
    ASSERT_EQ(harness_.udp().sent.size(), 1u) << "the Art-Net route after it still went out";

    model().outputMergedDmx(buffers_);
    // One write after two calls: the frame that failed is lost and is not sent again. The device
    // was opened once for the failed write and once more for this one.
    EXPECT_EQ(harness_.serial().writes.size(), 1u) << "the next frame opens a device again";
    EXPECT_EQ(harness_.serial().opened.size(), 2);
}

TEST_F(AppModelOutput, NoInterfaceIsRetriedSilentlyOnEveryCall) {
    // The accessor gives the harness's own list, so editing it acts like unplugging the interface,
    // and the later assignment like plugging one in. The third call finds the new device without
    // any setting being touched.
    harness_.serialCandidates().clear();
    model().outputMergedDmx(buffers_);
    model().outputMergedDmx(buffers_);
    EXPECT_TRUE(harness_.serial().writes.empty());
    EXPECT_TRUE(model().statusMessage().isEmpty());
    harness_.serialCandidates() = {"/dev/ttyUSB0"};
    model().outputMergedDmx(buffers_);
    EXPECT_EQ(harness_.serial().writes.size(), 1u);
}

TEST_F(AppModelOutput, SwitchingEnttecOffClosesThePortAndOnAgainOpensOnlyWithTheNextFrame) {
    model().outputMergedDmx(buffers_);
    ASSERT_TRUE(model().dmxOutput().enttecPortIsOpen());

    model().setEnttecEnabled(false);
    model().persistEnttecConfig();
    // The port is checked after both the switch and the persist call, so this test does not tell
    // which of them closes it.
    EXPECT_FALSE(model().dmxOutput().enttecPortIsOpen());
    EXPECT_EQ(harness_.serial().closed.size(), 1);
    EXPECT_EQ(harness_.storage().preferences->boolValue("vantrel.bridge.enttec_enabled"), false);
    model().outputMergedDmx(buffers_);
    EXPECT_EQ(harness_.serial().writes.size(), 1u) << "nothing written while off";

    model().setEnttecEnabled(true);
    model().persistEnttecConfig();
    // The count is still the one opening from the first call; it grows to 2 when the next frame
    // needs a port.
    EXPECT_EQ(harness_.serial().opened.size(), 1) << "switching on opens nothing";
    model().outputMergedDmx(buffers_);
    EXPECT_EQ(harness_.serial().opened.size(), 2);
    EXPECT_EQ(harness_.serial().writes.size(), 2u);
}

TEST_F(AppModelOutput, ArtNetSettingsAreStoredAndPointDiscoveryAtTheHost) {
    model().setArtnetAutoFix(false);
    model().persistArtNetConfig();
    const auto& preferences = *harness_.storage().preferences;
    EXPECT_EQ(preferences.boolValue("vantrel.bridge.artnet_enabled"), true);
    EXPECT_EQ(preferences.stringValue("vantrel.bridge.artnet_host"), "10.1.2.3");
    EXPECT_EQ(preferences.boolValue("vantrel.bridge.artnet_auto_fix"), false);
    // Comparing the whole list shows there was exactly one target. SetUp had already set the same
    // host, so it is persisting the settings that informs discovery, not the setters.
    EXPECT_EQ(harness_.discovery().unicastTargets,
              std::vector<std::optional<QString>>{QStringLiteral("10.1.2.3")});

    // A host changed while Art-Net is off is stored, and discovery's target is removed.
    model().setArtnetEnabled(false);
    // The leading space is deliberate: it shows that the stored text is not trimmed.
    model().setArtnetHost(" 10.9.9.9");
    model().persistArtNetConfig();
    EXPECT_EQ(preferences.stringValue("vantrel.bridge.artnet_host"), " 10.9.9.9") << "as typed";
    EXPECT_EQ(harness_.discovery().unicastTargets.back(), std::nullopt);
    EXPECT_TRUE(harness_.udp().sent.empty()) << "nothing is sent or reconnected here";
}

TEST_F(AppModelOutput, SettingsAreReadBackByANewModelOverTheSameFolder) {
    model().setArtnetHost("192.168.1.40");
    model().setArtnetAutoFix(false);
    model().persistArtNetConfig();
    model().setEnttecEnabled(false);
    model().persistEnttecConfig();

    TestModelHarness::Options options;
    // The second model shares nothing but the storage with the first, so the values below must
    // have been written there. The enabled flag it reads as true was set in SetUp.
    options.storage = harness_.sharedStorage();
    TestModelHarness second(options);
    OfflineShowCache& cache = second.model().cache();
    EXPECT_EQ(cache.loadArtNetConfig(), (ArtNetConfig{true, "192.168.1.40"}));
    EXPECT_EQ(cache.loadArtNetAutoFix(), false);
    EXPECT_EQ(cache.loadEnttecEnabled(), false);
}

// Over the real transports: a UDP socket on a loopback address of this test's own (Art-Net's port
// is fixed, so parallel tests must not share an address) and a pseudo-terminal.
class AppModelOutputOnTheWire : public ::testing::Test {
protected:
    // The terminal and the receiver must be open before the harness is built, because the harness
    // is given the terminal's path as its sole serial port.
    void SetUp() override {
        ASSERT_TRUE(line_.isOpen()) << line_.error();
        ASSERT_TRUE(receiver_.isOpen()) << receiver_.error();
        TestModelHarness::Options options;
        options.realArtNetTransport = true;
        options.serialPorts = QStringList{line_.slavePath()};
        harness_ = std::make_unique<TestModelHarness>(options);
        model().setArtnetEnabled(true);
        model().setArtnetHost(QString::fromStdString(address_));
    }
    AppModel& model() { return harness_->model(); }

    // The first tick opens the UDP connection; what it sent before that was ready is dropped,
    // and what did arrive is thrown away with the first Enttec frame.
    void openTheConnection(const DmxBuffers& buffers) {
        // This tick uses up one sequence number per Art-Net route that has a buffer, even when the
        // datagram is dropped. With two such routes the next tick starts at 3, so tests must count
        // from there.
        model().outputMergedDmx(buffers);
        harness_->udpSocket().waitForQueue();
        ASSERT_TRUE(model().dmxOutput().artNetTransportStatus().isReady)
            << model().dmxOutput().artNetTransportStatus().lastError.value_or("").toStdString();
        // Reads until 100 ms pass without a datagram, since the number that got through is not
        // known. The terminal is drained as well, so that a later read starts at the beginning of
        // a frame.
        while (receiver_.receive(100ms)) {
        }
        line_.drain();
    }

    test::PseudoTerminal line_;
    // Declaration order matters: the receiver is initialised from `address_`, and `harness_` comes
    // last so that it is destroyed first, while the terminal and the receiver are still there.
    const std::string address_ = test::uniqueLoopbackAddress();
    test::UdpReceiver receiver_{address_.c_str(), 6454, /*shareAddress=*/true};
    std::unique_ptr<TestModelHarness> harness_;
};

TEST_F(AppModelOutputOnTheWire, OneTickArrivesAsExactArtDmxAndEnttecBytes) {
    // Both bytes of 0x0102 are non-zero and different, so a swapped or lost high byte would show
    // on the wire.
    model().setRoutes({{1, UniverseRoute::ArtNet{0x0102}},
                       {2, UniverseRoute::Enttec{}},
                       {3, UniverseRoute::ArtNet{0}}});
    const DmxBuffers buffers = {{1, pattern(512, 9, 3)}, {2, pattern(512, 5)}, {3, pattern(7, 1)}};
    openTheConnection(buffers);

    model().outputMergedDmx(buffers);
    const auto first = receiver_.receive();
    const auto second = receiver_.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, artDmx(3, 0x0102, buffers.at(1)));
    // An odd length is padded with one zero byte.
    Bytes padded = buffers.at(3);
    // Seven channels become eight, and the length field must then say 8, which artDmx() takes from
    // the padded vector.
    padded.push_back(0);
    EXPECT_EQ(*second, artDmx(4, 0, padded));

    const Bytes frame = EnttecFrameBuilder::buildSendDmxFrame(buffers.at(2));
    // 512 channels and the DMX start code make 513 data bytes, and five bytes of framing bring the
    // frame to 518.
    ASSERT_EQ(frame.size(), 518u);
    EXPECT_EQ(line_.read(frame.size()), frame);
}

TEST_F(AppModelOutputOnTheWire, AFailingRouteNeverStopsTheOthers) {
    model().setRoutes({{2, UniverseRoute::Enttec{}}, {1, UniverseRoute::ArtNet{1}}});
    const DmxBuffers buffers = {{1, pattern(512, 1)}, {2, pattern(512, 2)}};
    openTheConnection(buffers);
    ASSERT_TRUE(model().dmxOutput().enttecPortIsOpen());

    // The interface goes away: its write fails, the port is dropped, Art-Net still goes out.
    line_.hangUp();
    // The port was open before the hang-up, so this call fails in the write and not in looking for
    // a device.
    model().outputMergedDmx(buffers);
    EXPECT_FALSE(model().dmxOutput().enttecPortPath());
    const auto datagram = receiver_.receive();
    ASSERT_TRUE(datagram);
    // The first 18 bytes are the header; this check is about the channels having arrived, so
    // sequence and universe are left out.
    EXPECT_EQ(Bytes(datagram->begin() + 18, datagram->end()), buffers.at(1));
}

} // namespace
} // namespace harlune
