// The Art-Net health monitor in virtual time: one start, a check every second from 1.0 s on, the
// states as the transport's counters and discovery's answers change, the two automatic fixes,
// the refusal to adopt a node's claimed address that it did not answer from, and a node that
// never confirms its output.

#include "model/AppModel.h"
#include "dmx/ArtNetPacketBuilder.h"
#include "support/ManualRepeatingTimer.h"
#include "support/TestModelHarness.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using test::TestModelHarness;
using H = ArtNetHealth;
using Universes = std::vector<std::int64_t>;

ArtNetNode node(const QString& ip, Universes outputs, Universes transmitting = {},
                const QString& mac = QString()) {
    ArtNetNode n;
    n.ip = ip;
    n.mac = mac.isEmpty()
                ? QStringLiteral("00:11:22:33:44:") + ip.section('.', 3).rightJustified(2, '0')
                : mac;
    n.shortName = QStringLiteral("Node ") + ip;
    n.outputUniverses = std::move(outputs);
    n.transmittingUniverses = std::move(transmitting);
    return n;
}

// Discovery hearing `nodes`, each answering from its own address unless `sources` says otherwise.
ArtNetDiscoveryState heard(std::vector<ArtNetNode> nodes, std::map<QString, QString> sources = {}) {
    ArtNetDiscoveryState state;
    // Traffic heard and five poll cycles keep these states clear of the case where three cycles
    // without a datagram count as blocked discovery.
    state.heardAnyTraffic = true;
    state.pollCycles = 5;
    for (const ArtNetNode& n : nodes) {
        // The result is keyed by node id, while the sources argument is keyed by the address the
        // node claims. This loop has to run before nodes is moved into the state below.
        state.replySources[n.id()] = sources.contains(n.ip) ? sources.at(n.ip) : n.ip;
    }
    state.nodes = std::move(nodes);
    return state;
}

class ArtNetHealthMonitor : public ::testing::Test {
protected:
    // The baseline is a healthy setup: transport ready, host set, and virtual universe 2 routed to
    // Art-Net universe 0. Automatic fixes are off so that a test can watch a state without the
    // model changing the host or routes in response. The monitor is not started here, which lets a
    // test alter these settings first.
    void SetUp() override {
        harness_.udp().status.isReady = true;
        harness_.udp().status.stateDescription = QStringLiteral("ready");
        model().setArtnetEnabled(true);
        model().setArtnetHost("10.0.0.5");
        model().setArtnetAutoFix(false);
        model().setRoutes({{1, UniverseRoute::Enttec{}}, {2, UniverseRoute::ArtNet{0}}});
    }
    AppModel& model() { return harness_.model(); }

    // One second: `packets` ticks' worth of output, then the check at the end of the second.
    void second(int ticks = 60) {
        // With the routes from SetUp() each tick sends one Art-Net packet, so 60 ticks are read
        // back as 60 packets per second. Zero ticks let the second pass idle.
        for (int i = 0; i < ticks; ++i) {
            model().outputMergedDmx({{2, std::vector<std::uint8_t>(512, 1)}});
        }
        // Time moves only after the output, so the check that falls due here counts these packets.
        // Advancing first would leave them to the next check.
        harness_.advance(1.0);
    }
    // Starting may announce changes of its own; clearing them makes later counts cover only what
    // the checks and fixes announce.
    void start() {
        model().startArtNetMonitor();
        harness_.clearAnnouncements();
    }
    std::optional<bool> storedBool(const char* key) {
        return harness_.storage().preferences->boolValue(key);
    }

    TestModelHarness harness_;
};

TEST_F(ArtNetHealthMonitor, StartsOnceAndChecksFirstAfterOneSecond) {
    model().startArtNetMonitor();
    model().startArtNetMonitor();
    EXPECT_EQ(harness_.discovery().startCount, 1);
    EXPECT_EQ(harness_.discovery().unicastTargets,
              std::vector<std::optional<QString>>{QStringLiteral("10.0.0.5")});
    const auto timers = harness_.scheduler().timers();
    ASSERT_EQ(timers.size(), 1u) << "one timer, however often it is started";
    EXPECT_EQ(timers[0].interval, 1.0);
    EXPECT_DOUBLE_EQ(timers[0].deadline - harness_.scheduler().now(), 1.0);

    // 0.999 s and then 0.001 s bracket the first check at exactly 1.0 s. Each check reads the
    // discovery state once, so three more seconds bring the reads from 1 to 4. Until then the
    // health is Disabled although SetUp() switched Art-Net on.
    harness_.advance(0.999);
    EXPECT_EQ(harness_.discovery().stateReads, 0);
    EXPECT_EQ(model().artnetHealth(), H{H::Disabled{}})
        << "the initial state until the first check";
    harness_.advance(0.001);
    EXPECT_EQ(harness_.discovery().stateReads, 1);
    harness_.advance(3.0);
    EXPECT_EQ(harness_.discovery().stateReads, 4);
}

TEST_F(ArtNetHealthMonitor, WithArtNetOffDiscoveryHasNoUnicastTarget) {
    model().setArtnetEnabled(false);
    model().startArtNetMonitor();
    // Discovery still receives one target entry, but an empty one in place of the configured host.
    EXPECT_EQ(harness_.discovery().unicastTargets,
              std::vector<std::optional<QString>>{std::nullopt});
}

TEST_F(ArtNetHealthMonitor, StatesFollowTheCountersAndWhatDiscoveryHears) {
    start();
    test::FakeArtNetDiscovery& discovery = harness_.discovery();
    const ArtNetNode here = node("10.0.0.5", {0}, {0});

    struct Step {
        const char* what;
        std::function<void()> world;
        int ticks;
        H expected;
    };
    // The steps share one running monitor and depend on their order, since counters and settings
    // carry over. Two idle seconds show this: the first still reports Streaming, the second in a
    // row reports NoDmxGenerated, and one second with 60 packets returns to Streaming. Each step
    // changes the world before its second runs, so the check at the end of that second already
    // sees the change.
    const Step steps[] = {
        {"nothing heard yet",
         [&] {
             discovery.discoveryState = {{}, true, 1, std::nullopt, {}};
         },
         60,
         {H::Searching{"10.0.0.5"}}},
        {"the discovery socket failed",
         [&] { discovery.discoveryState.failureReason = QStringLiteral("port in use"); },
         60,
         {H::DiscoveryUnavailable{"port in use"}}},
        {"two poll cycles without a datagram",
         [&] {
             // Replacing the whole state also removes the failure reason set by the step before,
             // which would otherwise still be there. The next step changes only the cycle count,
             // from 2 to 3, and that alone turns Searching into DiscoveryBlocked.
             discovery.discoveryState = {{}, false, 2, std::nullopt, {}};
         },
         60,
         {H::Searching{"10.0.0.5"}}},
        {"three poll cycles without a datagram",
         [&] { discovery.discoveryState.pollCycles = 3; },
         60,
         {H::DiscoveryBlocked{}}},
        {"a node elsewhere",
         [&] { discovery.discoveryState = heard({node("10.0.0.9", {0})}); },
         60,
         {H::HostSilent{"10.0.0.5", {node("10.0.0.9", {0})}}}},
        {"the node at the host outputs other universes",
         [&] { discovery.discoveryState = heard({node("10.0.0.5", {3})}); },
         60,
         {H::UniverseMismatch{node("10.0.0.5", {3}), {0}}}},
        {"the node confirms",
         [&] { discovery.discoveryState = heard({here}); },
         60,
         {H::Streaming{here, {0}}}},
        {"one second without packets", [] {}, 0, {H::Streaming{here, {0}}}},
        {"the second one in a row", [] {}, 0, {H::NoDmxGenerated{{0}}}},
        {"packets again", [] {}, 60, {H::Streaming{here, {0}}}},
        {"switched off", [&] { model().setArtnetEnabled(false); }, 60, {H::Disabled{}}},
        {"no Art-Net route",
         [&] {
             // The previous step left Art-Net off, so it is switched on again before the Art-Net
             // route is taken away.
             model().setArtnetEnabled(true);
             model().setRoutes({{1, UniverseRoute::Enttec{}}});
         },
         60,
         {H::NoUniversesMapped{}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.world();
        second(step.ticks);
        EXPECT_EQ(model().artnetHealth(), step.expected);
    }
}

TEST_F(ArtNetHealthMonitor, ATransportThatNeverBecomesReadyStallsFromThe61stPacket) {
    test::FakeUDPSending& udp = harness_.udp();
    udp.status.isReady = false;
    udp.status.stateDescription = QStringLiteral("waiting");
    udp.status.lastError = QStringLiteral("No route to host");
    start();
    // The packets add up across checks while the transport is not ready: 60 after the first second
    // is still tolerated, and the single packet of the next second makes 61. The stalled state
    // carries the transport's own description and last error.
    second(60);
    EXPECT_EQ(model().artnetHealth(), (H{H::Searching{"10.0.0.5"}})) << "60 packets";
    second(1);
    EXPECT_EQ(model().artnetHealth(),
              (H{H::TransportStalled{"waiting", QStringLiteral("No route to host")}}));
}

TEST_F(ArtNetHealthMonitor, StateRateAndDiscoveryArePublishedOnlyWhenTheyChange) {
    harness_.discovery().discoveryState = heard({node("10.0.0.5", {0}, {0})});
    start();
    second(60);
    EXPECT_EQ(model().artnetPacketsPerSecond(), 60);
    EXPECT_EQ(model().artnetDiscoveryState(), harness_.discovery().discoveryState);
    // Two more identical seconds add no announcement, so each field stays at the one from the
    // first check. Dropping to 30 packets then raises only the rate's count to 2.
    second(60);
    second(60);
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::artnetHealth), 1);
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::artnetPacketsPerSecond), 1);
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::artnetDiscoveryState), 1);
    second(30);
    EXPECT_EQ(model().artnetPacketsPerSecond(), 30);
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::artnetPacketsPerSecond), 2);
}

TEST_F(ArtNetHealthMonitor, TheOnlyNodeSeenIsAdoptedAutomatically) {
    model().setArtnetHost("127.0.0.1");
    model().setArtnetAutoFix(true);
    harness_.discovery().discoveryState = heard({node("10.0.0.7", {0})});
    start();
    second();

    // Adopting the host changes more than the setting: it records a message, stores the
    // preferences and hands discovery the new unicast target. The message starts with "Auto: "
    // because the monitor applied the fix; the same fix applied by hand lacks that prefix.
    EXPECT_EQ(model().artnetHost(), "10.0.0.7");
    EXPECT_EQ(model().artnetLastAutoFix(), "Auto: Point Art-Net output at 10.0.0.7");
    EXPECT_EQ(storedBool("vantrel.bridge.artnet_enabled"), true);
    EXPECT_EQ(harness_.storage().preferences->stringValue("vantrel.bridge.artnet_host"),
              "10.0.0.7");
    EXPECT_EQ(storedBool("vantrel.bridge.artnet_auto_fix"), true);
    EXPECT_EQ(harness_.discovery().unicastTargets.back(), "10.0.0.7");

    // The next check finds the node at the host; nothing more to fix.
    harness_.clearAnnouncements();
    second();
    // The node confirms no transmission, yet it counts as Streaming because unconfirmed output is
    // tolerated for the first five checks.
    EXPECT_EQ(model().artnetHealth(), (H{H::Streaming{node("10.0.0.7", {0}), {0}}}));
    EXPECT_EQ(harness_.announcementCount(AppModel::Field::artnetLastAutoFix), 0);
}

TEST_F(ArtNetHealthMonitor, UniversesAreRemappedToWhatTheNodeOutputs) {
    model().setArtnetAutoFix(true);
    // The node's outputs are dealt out to the Art-Net routes in list order, so the first gets 1
    // and the second gets 2. The Enttec route between them keeps its place and uses up no output.
    model().setRoutes({{1, UniverseRoute::ArtNet{0}},
                       {2, UniverseRoute::Enttec{}},
                       {3, UniverseRoute::ArtNet{0}}});
    harness_.discovery().discoveryState = heard({node("10.0.0.5", {1, 2})});
    start();
    // Sends virtual universes 1 and 3 itself, because second() feeds only universe 2, which goes
    // to Enttec here.
    for (int i = 0; i < 60; ++i) {
        model().outputMergedDmx({{1, {1}}, {3, {3}}});
    }
    harness_.advance(1.0);

    const std::vector<UniverseRoute> remapped = {
        {1, UniverseRoute::ArtNet{1}}, {2, UniverseRoute::Enttec{}}, {3, UniverseRoute::ArtNet{2}}};
    // The published state is the one the check found before the fix, with one entry per Art-Net
    // route, hence 0 twice. The routes have already changed by then.
    EXPECT_EQ(model().artnetHealth(), (H{H::UniverseMismatch{node("10.0.0.5", {1, 2}), {0, 0}}}));
    EXPECT_EQ(model().routes(), remapped);
    EXPECT_EQ(harness_.cache().loadRoutes(), remapped);
    EXPECT_EQ(model().artnetLastAutoFix(), "Auto: Send Art-Net 1, 2");
    EXPECT_EQ(storedBool("vantrel.bridge.artnet_auto_fix"), true);
}

TEST_F(ArtNetHealthMonitor, NoFixWithoutASingleClearAnswer) {
    struct Case {
        const char* what;
        std::vector<UniverseRoute> routes;
        ArtNetDiscoveryState discovery;
    };
    // The first case offers two hosts to choose from; the second has two Art-Net routes but a node
    // with a single output, so one route would be left without a universe.
    const Case cases[] = {
        {"two nodes elsewhere",
         {{2, UniverseRoute::ArtNet{0}}},
         heard({node("10.0.0.8", {0}), node("10.0.0.9", {0})})},
        {"a node that outputs fewer universes than are mapped",
         {{1, UniverseRoute::ArtNet{0}}, {2, UniverseRoute::ArtNet{4}}},
         heard({node("10.0.0.5", {1})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness per case keeps routes, stored preferences and the last fix of one case
        // out of the next.
        TestModelHarness harness;
        harness.udp().status.isReady = true;
        AppModel& model = harness.model();
        model.setArtnetEnabled(true);
        model.setArtnetHost("10.0.0.5");
        model.setRoutes(c.routes);
        harness.discovery().discoveryState = c.discovery;
        model.startArtNetMonitor();
        for (int i = 0; i < 10; ++i) {
            model.outputMergedDmx({{1, {1}}, {2, {2}}});
        }
        harness.advance(1.0);
        // Disabled is also the state before any check, so this shows that the check ran and the
        // unchanged settings below mean something.
        EXPECT_NE(model.artnetHealth(), H{H::Disabled{}});
        EXPECT_EQ(model.artnetHost(), "10.0.0.5");
        EXPECT_EQ(model.routes(), c.routes);
        EXPECT_FALSE(model.artnetLastAutoFix().has_value());
        EXPECT_FALSE(harness.storage().preferences->hasValue("vantrel.bridge.artnet_host"));
    }
}

// A reply may claim any address: the automatic fix adopts only an address the node answered
// from; the operator may still adopt it by hand.
TEST_F(ArtNetHealthMonitor, ANodeClaimingAnAddressItDidNotAnswerFromIsNotAdoptedAutomatically) {
    model().setArtnetHost("127.0.0.1");
    model().setArtnetAutoFix(true);
    const ArtNetNode claimed = node("10.0.0.7", {0});
    harness_.discovery().discoveryState = heard({claimed}, {{"10.0.0.7", "10.0.0.99"}});
    start();
    second();
    second();

    EXPECT_EQ(model().artnetHealth(), (H{H::HostSilent{"127.0.0.1", {claimed}}}));
    EXPECT_EQ(model().artnetHost(), "127.0.0.1");
    EXPECT_FALSE(model().artnetLastAutoFix().has_value());
    EXPECT_FALSE(harness_.storage().preferences->hasValue("vantrel.bridge.artnet_host"));

    // Passing false marks the fix as the operator's: the source address is not held against it,
    // and the message has no "Auto: " prefix.
    model().apply(ArtNetAutoFix{ArtNetAutoFix::AdoptHost{"10.0.0.7"}}, false);
    EXPECT_EQ(model().artnetHost(), "10.0.0.7");
    EXPECT_EQ(model().artnetLastAutoFix(), "Point Art-Net output at 10.0.0.7");
    EXPECT_EQ(harness_.storage().preferences->stringValue("vantrel.bridge.artnet_host"),
              "10.0.0.7");
}

TEST_F(ArtNetHealthMonitor, AFixThatChangesNothingDoesNothing) {
    start();
    model().apply(ArtNetAutoFix{ArtNetAutoFix::AdoptHost{"10.0.0.5"}}, false);
    model().apply(ArtNetAutoFix{ArtNetAutoFix::RemapUniverses{{0}}}, false);
    EXPECT_TRUE(harness_.announcements().empty());
    // No keys at all also means that the setters called in SetUp() store nothing by themselves; an
    // applied fix is what writes the preferences.
    EXPECT_TRUE(harness_.storage().memoryPreferences()->keys().isEmpty());
}

TEST_F(ArtNetHealthMonitor, ANodeThatOutputsButNeverTransmitsIsNotOutputtingFromTheSixthCheck) {
    const ArtNetNode silent = node("10.0.0.5", {0}, {});
    harness_.discovery().discoveryState = heard({silent});
    start();
    for (int check = 1; check <= 5; ++check) {
        second();
        EXPECT_EQ(model().artnetHealth(), (H{H::Streaming{silent, {0}}})) << "check " << check;
    }
    second();
    EXPECT_EQ(model().artnetHealth(), (H{H::NodeNotOutputting{silent, {0}}}));

    // Confirmation resets the count.
    const ArtNetNode confirming = node("10.0.0.5", {0}, {0});
    harness_.discovery().discoveryState = heard({confirming});
    second();
    EXPECT_EQ(model().artnetHealth(), (H{H::Streaming{confirming, {0}}}));
}

TEST_F(ArtNetHealthMonitor, CountersKeepCountingWhileArtNetIsOff) {
    const ArtNetNode silent = node("10.0.0.5", {0}, {});
    harness_.discovery().discoveryState = heard({silent});
    model().setArtnetEnabled(false);
    start();
    // Six idle, unconfirmed checks pass while the state stays Disabled. Had the counters stood
    // still, the first idle check after switching on would report Streaming, as one idle second is
    // tolerated, and the later check with packets would still be within the five tolerated
    // unconfirmed ones.
    for (int check = 0; check < 6; ++check) {
        second(0);
        EXPECT_EQ(model().artnetHealth(), H{H::Disabled{}});
    }
    model().setArtnetEnabled(true);
    second(0);
    EXPECT_EQ(model().artnetHealth(), H{H::NoDmxGenerated{{0}}}) << "idle the whole pause";

    second(60);
    EXPECT_EQ(model().artnetHealth(), (H{H::NodeNotOutputting{silent, {0}}}))
        << "unconfirmed the whole pause";
}

// The monitor over the real discovery, polling a receiver on loopback only: starting the monitor
// opens discovery, which polls at once, also the configured host; the first check copies what it
// has heard.
TEST(ArtNetHealthMonitorWithDiscovery, StartingTheMonitorStartsDiscoveryPolling) {
    // Port 0 lets the system pick a free port. The receiver has to be open before the options are
    // built, since they copy its port number.
    test::UdpReceiver node("127.0.0.1", 0);
    ASSERT_TRUE(node.isOpen()) << node.error();
    TestModelHarness::Options options;
    options.realDiscovery = [port = node.port()] {
        ArtNetDiscovery::Environment environment;
        environment.bindPort = 0;
        environment.pollPort = port;
        // No broadcast targets and a hand-driven timer leave the unicast poll sent at start as the
        // datagram to expect.
        environment.broadcastTargets = [] { return std::vector<QString>{}; };
        environment.pollTimer = std::make_unique<test::ManualRepeatingTimer>();
        return environment;
    };
    TestModelHarness harness(options);
    AppModel& model = harness.model();
    model.setArtnetEnabled(true);
    model.setArtnetHost("127.0.0.1");
    model.startArtNetMonitor();

    const auto poll = node.receive();
    ASSERT_TRUE(poll) << "the unicast poll to the host";
    EXPECT_EQ(*poll, ArtNetPacketBuilder::buildArtPollPacket());
    // Casting to a reference throws if the harness supplied some other discovery, which ends the
    // test here.
    auto& live = dynamic_cast<LiveArtNetDiscovery&>(model.artnetDiscovery());
    // Discovery has to settle before the check copies its state; otherwise it could still change
    // between the copy and the comparison below.
    live.discovery().waitUntilIdle();
    harness.advance(1.0);
    EXPECT_EQ(model.artnetDiscoveryState(), live.discovery().state());
    EXPECT_EQ(model.artnetDiscoveryState().failureReason, std::nullopt);
}

} // namespace
} // namespace harlune
