/*
 * Tests the diagnosis of an Art-Net output: which health state a check reports, how its counters
 * advance, which fix belongs to a state and what applying that fix yields. A check reads settings,
 * routes, discovery, transport status and the previous counters, and returns new counters that the
 * caller must hand to the next check. A fix goes from autoFix, or from the check itself, to apply,
 * which returns the changed host and routes without storing them. The tests start from one healthy
 * set of inputs and disturb it.
 */
#include "dmx/ArtNetDiagnosis.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using H = ArtNetHealth;
using Fix = ArtNetAutoFix;
using Universes = std::vector<std::int64_t>;

// The two lists play different parts: `outputs` decides whether the node is set up for the mapped
// universes, `transmitting` whether it confirms that they arrive.
ArtNetNode node(QString ip, QString mac, Universes outputs, Universes transmitting,
                QString shortName = "Stage Left") {
    ArtNetNode result;
    result.ip = std::move(ip);
    result.mac = std::move(mac);
    result.shortName = std::move(shortName);
    result.outputUniverses = std::move(outputs);
    result.transmittingUniverses = std::move(transmitting);
    return result;
}

UniverseRoute artnet(std::int64_t virtualUniverse, std::int64_t universe) {
    return {virtualUniverse, UniverseRoute::ArtNet{universe}};
}
// Carries no Art-Net universe, so the checks have to pass over it when they collect the mapped
// ones.
UniverseRoute enttec(std::int64_t virtualUniverse) {
    return {virtualUniverse, UniverseRoute::Enttec{}};
}

// A discovery state holding `nodes`, each of whose replies came from the address it reports.
ArtNetDiscoveryState heard(std::vector<ArtNetNode> nodes) {
    ArtNetDiscoveryState state;
    state.heardAnyTraffic = true;
    // Past the three poll cycles after which silence counts as blocked, so a test that clears the
    // traffic flag gets there at once.
    state.pollCycles = 5;
    for (const ArtNetNode& n : nodes) {
        // Keyed by the node's id and not by its address, so two nodes at one address keep separate
        // entries.
        state.replySources[n.id()] = n.ip;
    }
    // Moved only now, as the loop above still reads the nodes.
    state.nodes = std::move(nodes);
    return state;
}

// Everything one check reads. The defaults describe a healthy output: Art-Net on, routes
// sending 5 and 6, the node at the host outputting and transmitting both, 60 new packets.
struct Inputs {
    // The order is enabled, host, automatic fixing; the last one is off unless a test turns it on.
    ArtNetHealthSettings settings{true, "10.0.0.7", false};
    // An Enttec route sits between the two Art-Net ones, so code that mixed up route positions and
    // universe positions would show.
    std::vector<UniverseRoute> routes = {artnet(1, 5), enttec(2), artnet(3, 6)};
    ArtNetDiscoveryState discovery =
        heard({node("10.0.0.7", "00:00:00:00:00:07", {5, 6, 7}, {5, 6})});
    // Built in a lambda so that the fields not set here keep their defaults.
    UDPTransportStatus status = [] {
        UDPTransportStatus s;
        s.isReady = true;
        s.stateDescription = "ready";
        s.packetsSent = 100;
        return s;
    }();
    // The last packet count, the idle checks and the unconfirmed checks. With 100 packets sent, a
    // last count of 40 leaves 60 new ones.
    ArtNetHealthCounters counters{40, 0, 0};

    // Leaves the inputs as they are. A test that runs several checks copies the returned counters
    // back itself, otherwise each check would start from the same past.
    ArtNetHealthCheck check() const {
        return ArtNetDiagnosis::checkHealth(settings, routes, discovery, status, counters);
    }
    // Needs at least one node, so it must not be called after a test has emptied the discovery.
    const ArtNetNode& hostNode() const { return discovery.nodes.front(); }
};

TEST(ArtNetDiagnosis, TheFirstMatchingRuleDecides) {
    const Inputs base;
    struct Case {
        const char* name;
        // A plain function pointer is enough, as none of the changes below captures anything.
        void (*change)(Inputs&);
        ArtNetHealth expected;
    };
    const ArtNetNode& host = base.hostNode();
    // The host's node with one of the two mapped universes transmitting.
    const ArtNetNode quiet = node("10.0.0.7", "00:00:00:00:00:07", {5, 6, 7}, {5});
    // Several cases break more than one input to show which rule wins. The rules are met in this
    // order: switched off, no route, no packets, transport stalled, discovery failed, discovery
    // blocked, still searching, host silent, universe mismatch, node not outputting. The remaining
    // cases sit on either side of a limit.
    const Case cases[] = {
        {"a healthy output streams", [](Inputs&) {}, {H::Streaming{host, {5, 6}}}},
        {"Art-Net off beats everything",
         [](Inputs& i) {
             // An empty route list, idle checks and a discovery failure would each give a state of
             // their own if Art-Net were on.
             i.settings.artnetEnabled = false;
             i.routes.clear();
             i.counters.idleChecks = 5;
             i.discovery.failureReason = "broken";
         },
         {H::Disabled{}}},
        {"no Art-Net route", [](Inputs& i) { i.routes = {enttec(1)}; }, {H::NoUniversesMapped{}}},
        {"a second check without a new packet",
         [](Inputs& i) {
             // The last count equals the 100 packets sent, so nothing is new and the idle checks
             // go from 1 to 2, the limit. The transport and discovery problems come later in the
             // order.
             i.counters = {100, 1, 0};
             i.status.isReady = false;
             i.discovery.failureReason = "broken";
         },
         {H::NoDmxGenerated{{5, 6}}}},
        {"the first check without a new packet is not idle yet",
         [](Inputs& i) {
             // Again nothing is new, but the idle checks only go from 0 to 1.
             i.counters = {100, 0, 0};
         },
         {H::Streaming{host, {5, 6}}}},
        {"a transport not ready after 61 packets",
         [](Inputs& i) {
             // With the last count at 0 all 61 packets are new, so the idle rule stays out of the
             // way and the transport rule decides.
             i.status = {false, "waiting", 61, 0, "Network is unreachable", 0};
             i.counters.lastPacketCount = 0;
             i.discovery.failureReason = "broken";
         },
         {H::TransportStalled{"waiting", "Network is unreachable"}}},
        {"a transport not ready after 60 packets is not stalled yet",
         [](Inputs& i) {
             // One packet fewer: the rule needs more than 60, so exactly 60 passes on to the later
             // rules.
             i.status = {false, "preparing", 60, 0, std::nullopt, 0};
             i.counters.lastPacketCount = 0;
         },
         {H::Streaming{host, {5, 6}}}},
        {"a discovery socket failure",
         [](Inputs& i) {
             // With no traffic after five poll cycles the blocked state would fit as well; the
             // failure reason is looked at first.
             i.discovery.failureReason = "Art-Net discovery socket unavailable: socket() failed";
             i.discovery.heardAnyTraffic = false;
         },
         {H::DiscoveryUnavailable{"Art-Net discovery socket unavailable: socket() failed"}}},
        {"three poll cycles without any traffic",
         [](Inputs& i) {
             // The reset removes the node and the traffic flag together; three cycles are just
             // enough to call it blocked.
             i.discovery = {};
             i.discovery.pollCycles = 3;
         },
         {H::DiscoveryBlocked{}}},
        {"two poll cycles without traffic are still searching",
         [](Inputs& i) {
             i.discovery = {};
             i.discovery.pollCycles = 2;
         },
         {H::Searching{"10.0.0.7"}}},
        {"traffic but no node",
         [](Inputs& i) { i.discovery = heard({}); },
         {H::Searching{"10.0.0.7"}}},
        {"nodes, none at the host",
         [](Inputs& i) { i.settings.artnetHost = "10.0.0.50"; },
         {H::HostSilent{"10.0.0.50", {host}}}},
        {"the host is compared exactly",
         [](Inputs& i) { i.settings.artnetHost = "10.0.0.07"; },
         {H::HostSilent{"10.0.0.07", {host}}}},
        {"a mapped universe the node does not output",
         [](Inputs& i) { i.routes.push_back(artnet(4, 8)); },
         {H::UniverseMismatch{host, {5, 6, 8}}}},
        {"the sixth check without confirmation",
         [](Inputs& i) {
             // One of two mapped universes does not count as confirmation, so the unconfirmed
             // checks go from 5 to 6 and reach the limit.
             i.discovery.nodes[0].transmittingUniverses = {5};
             i.counters.unconfirmedChecks = 5;
         },
         {H::NodeNotOutputting{quiet, {5, 6}}}},
        {"the fifth check without confirmation still streams",
         [](Inputs& i) {
             // The same half confirmation one check earlier: 4 becomes 5, which is still
             // tolerated.
             i.discovery.nodes[0].transmittingUniverses = {5};
             i.counters.unconfirmedChecks = 4;
         },
         {H::Streaming{quiet, {5, 6}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs for each case, so no change carries over into the next one.
        Inputs inputs;
        c.change(inputs);
        EXPECT_EQ(inputs.check().health, c.expected);
    }
}

TEST(ArtNetDiagnosis, TheHostSilentStateListsEveryNode) {
    Inputs inputs;
    inputs.discovery = heard({node("10.0.0.10", "00:00:00:00:00:10", {}, {}, ""),
                              node("10.0.0.9", "00:00:00:00:00:09", {}, {})});
    inputs.settings.artnetHost = "10.0.0.50";
    const ArtNetHealth health = inputs.check().health;
    EXPECT_EQ(health, (ArtNetHealth{H::HostSilent{"10.0.0.50", inputs.discovery.nodes}}));
    EXPECT_EQ(health.detail(), "Nothing answered at 10.0.0.50. Found instead: 10.0.0.10 at "
                               "10.0.0.10, Stage Left at 10.0.0.9.");
}

TEST(ArtNetDiagnosis, CountersAdvanceAtEveryCheckWhateverTheState) {
    Inputs inputs;
    inputs.settings.artnetEnabled = false;
    // With nothing transmitting, no check can be confirmed, so that counter rises at each step.
    inputs.discovery.nodes[0].transmittingUniverses.clear();
    inputs.counters = {};

    struct Step {
        std::int64_t packetsSent;
        std::int64_t packetsPerSecond;
        std::int64_t idleChecks;
        std::int64_t unconfirmedChecks;
    };
    // Traced: 0 after 0 has no new packet and makes one idle check. Then 60 brings 60 new ones and
    // clears the idle count, two repeats of 60 raise it to 1 and 2, and 75 brings 15 and clears it
    // again. Meanwhile the unconfirmed count runs from 1 to 5.
    const Step steps[] = {
        {0, 0, 1, 1}, {60, 60, 0, 2}, {60, 0, 1, 3}, {60, 0, 2, 4}, {75, 15, 0, 5}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.packetsSent);
        inputs.status.packetsSent = step.packetsSent;
        const ArtNetHealthCheck check = inputs.check();
        EXPECT_EQ(check.health, ArtNetHealth{H::Disabled{}});
        EXPECT_EQ(check.packetsPerSecond, step.packetsPerSecond);
        EXPECT_EQ(check.counters, (ArtNetHealthCounters{step.packetsSent, step.idleChecks,
                                                        step.unconfirmedChecks}));
        // Handing the counters on is what links the steps; the check itself remembers nothing.
        inputs.counters = check.counters;
    }
}

TEST(ArtNetDiagnosis, NoDmxIsReportedAtTheSecondCheckWithoutAPacket) {
    Inputs inputs;
    inputs.status.packetsSent = 0;
    inputs.routes = {artnet(1, 0), artnet(2, 1)};
    // Zero counters and zero packets: the very first check already finds nothing new and counts as
    // idle check 1.
    inputs.counters = {};

    const ArtNetHealthCheck first = inputs.check();
    // Only the absence of this state is pinned. The routes send 0 and 1 while the node outputs 5
    // to 7, so another complaint is to be expected here.
    EXPECT_FALSE(std::holds_alternative<H::NoDmxGenerated>(first.health.value));
    inputs.counters = first.counters;
    const ArtNetHealthCheck second = inputs.check();

    EXPECT_EQ(second.health, (ArtNetHealth{H::NoDmxGenerated{{0, 1}}}));
    EXPECT_TRUE(second.health.detail().startsWith("Art-Net 0, 1 is mapped"));
}

TEST(ArtNetDiagnosis, ANodeThatStopsConfirmingTurnsIdleAtTheSixthCheckAndRecovers) {
    Inputs inputs;
    inputs.discovery.nodes[0].transmittingUniverses = {};
    for (int checkNumber = 1; checkNumber <= 6; ++checkNumber) {
        SCOPED_TRACE(checkNumber);
        // Packets keep flowing, so the idle rule never steps in before the one under test.
        inputs.status.packetsSent += 60;
        const ArtNetHealthCheck check = inputs.check();
        // The unconfirmed count equals the check number here, and the state must change at 6 and
        // not before.
        EXPECT_EQ(std::holds_alternative<H::NodeNotOutputting>(check.health.value),
                  checkNumber == 6);
        inputs.counters = check.counters;
    }
    inputs.discovery.nodes[0].transmittingUniverses = {5, 6};
    inputs.status.packetsSent += 60;
    const ArtNetHealthCheck confirmed = inputs.check();
    // A single confirmed check clears the whole count, and the state recovers in the same check.
    EXPECT_EQ(confirmed.counters.unconfirmedChecks, 0);
    EXPECT_TRUE(std::holds_alternative<H::Streaming>(confirmed.health.value));
}

TEST(ArtNetDiagnosis, CounterArithmeticSaturates) {
    Inputs inputs;
    inputs.status.packetsSent = std::numeric_limits<std::int64_t>::max();
    // The difference between the highest and the lowest value does not fit into 64 bits, so the
    // packet rate must stop at the maximum. The same goes for adding 1 to a counter that is
    // already there.
    inputs.counters = {std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max(),
                       std::numeric_limits<std::int64_t>::max()};
    // Without a node nothing can confirm the output, so the unconfirmed counter has to try to
    // rise.
    inputs.discovery = heard({});
    const ArtNetHealthCheck check = inputs.check();
    EXPECT_EQ(check.packetsPerSecond, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(check.counters.unconfirmedChecks, std::numeric_limits<std::int64_t>::max());

    // The idle counter needs a check of its own: above there were new packets, which clear it.
    // Here the last count equals the packets sent.
    inputs.counters = {inputs.status.packetsSent, std::numeric_limits<std::int64_t>::max(), 0};
    EXPECT_EQ(inputs.check().counters.idleChecks, std::numeric_limits<std::int64_t>::max());
}

TEST(ArtNetDiagnosis, NodeConfirmsOutput) {
    // Two nodes share one address but have different ids, and the first transmits only part of the
    // universes.
    const ArtNetDiscoveryState discovery =
        heard({node("10.0.0.7", "00:00:00:00:00:01", {5, 6}, {5}),
               node("10.0.0.7", "00:00:00:00:00:02", {5, 6}, {5, 6}),
               node("10.0.0.8", "00:00:00:00:00:03", {5}, {5})});
    struct Case {
        const char* name;
        QString host;
        Universes mapped;
        bool confirms;
    };
    const Case cases[] = {
        {"no node at the host, nothing mapped", "10.0.0.9", {}, false},
        {"a node at the host, nothing mapped", "10.0.0.8", {}, true},
        {"every mapped universe transmitting", "10.0.0.8", {5, 5}, true},
        {"a mapped universe not transmitting", "10.0.0.8", {5, 6}, false},
        {"only the first node at the host counts", "10.0.0.7", {5, 6}, false},
        {"the host is compared exactly", "10.0.0.08", {5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtNetDiagnosis::nodeConfirmsOutput(c.host, c.mapped, discovery), c.confirms);
    }
}

TEST(ArtNetDiagnosis, MappedUniversesInRouteOrderWithDuplicates) {
    const std::vector<UniverseRoute> routes = {
        artnet(1, 3), enttec(2), {3, UniverseRoute::Unmapped{}}, artnet(4, 0), artnet(5, 3)};
    // Universe 0 is a real universe and must not be mistaken for an unmapped route. The repeated 3
    // stays, as each entry stands for one route.
    EXPECT_EQ(ArtNetDiagnosis::mappedArtNetUniverses(routes), (Universes{3, 0, 3}));
}

TEST(ArtNetDiagnosis, FixesOfferedByState) {
    const ArtNetNode a = node("10.0.0.8", "00:00:00:00:00:08", {5, 6, 7}, {});
    const ArtNetNode b = node("10.0.0.9", "00:00:00:00:00:09", {5}, {});
    struct Case {
        const char* name;
        ArtNetHealth health;
        std::optional<ArtNetAutoFix> fix;
    };
    // A host is offered only when exactly one node answers, since with two there is no telling
    // which is meant. A remap takes outputs from the front, one for each entry, duplicates
    // included: 0, 0, 1 needs three and gets 5, 6, 7, while 0, 1 gets 5, 6. Node b has one output
    // for two routes, so nothing is offered.
    const Case cases[] = {
        {"one node answers elsewhere",
         {H::HostSilent{"10.0.0.7", {a}}},
         Fix{Fix::AdoptHost{"10.0.0.8"}}},
        {"two nodes answer elsewhere", {H::HostSilent{"10.0.0.7", {a, b}}}, std::nullopt},
        {"no node answers", {H::HostSilent{"10.0.0.7", {}}}, std::nullopt},
        {"more outputs than routes",
         {H::UniverseMismatch{a, {0, 1}}},
         Fix{Fix::RemapUniverses{{5, 6}}}},
        {"as many outputs as routes",
         {H::UniverseMismatch{a, {0, 0, 1}}},
         Fix{Fix::RemapUniverses{{5, 6, 7}}}},
        {"fewer outputs than routes", {H::UniverseMismatch{b, {0, 1}}}, std::nullopt},
        {"streaming", {H::Streaming{a, {5}}}, std::nullopt},
        {"searching", {H::Searching{"10.0.0.7"}}, std::nullopt},
        {"disabled", {H::Disabled{}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtNetDiagnosis::autoFix(c.health), c.fix);
    }
}

TEST(ArtNetDiagnosis, TheCheckNamesTheAutomaticFixOnlyWhenAutoFixIsOn) {
    Inputs inputs;
    inputs.settings.artnetHost = "10.0.0.50";
    // The state already has a fix at this point; the check just does not name it while the setting
    // is off.
    EXPECT_FALSE(inputs.check().automaticFix);
    inputs.settings.artnetAutoFix = true;
    EXPECT_EQ(inputs.check().automaticFix, (Fix{Fix::AdoptHost{"10.0.0.7"}}));
}

// The common start for applying a fix: a configured host where no node answers, three Art-Net
// routes around an Enttec one, and a single node elsewhere. An empty result means that there is
// nothing to change and nothing to record.
class ArtNetFixApply : public ::testing::Test {
protected:
    // Const, as apply() returns the new host and routes and leaves the old ones alone; the tests
    // can compare the result with the untouched members.
    std::optional<ArtNetFixApplication> apply(const Fix& fix, bool automatic) const {
        return ArtNetDiagnosis::apply(fix, automatic, host_, routes_, discovery_);
    }

    QString host_ = "10.0.0.7";
    std::vector<UniverseRoute> routes_ = {artnet(1, 0), enttec(2), artnet(3, 1), artnet(4, 2)};
    ArtNetDiscoveryState discovery_ = heard({node("10.0.0.8", "00:00:00:00:00:08", {5, 6}, {})});
};

TEST_F(ArtNetFixApply, AdoptingAHostRecordsTheSummary) {
    struct Case {
        bool automatic;
        const char* record;
    };
    const Case cases[] = {{false, "Point Art-Net output at 10.0.0.8"},
                          {true, "Auto: Point Art-Net output at 10.0.0.8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Adopting a host leaves the routes as they were, so the changed flag stays false. The
        // summary differs only by the "Auto: " in front.
        EXPECT_EQ(apply(Fix{Fix::AdoptHost{"10.0.0.8"}}, c.automatic),
                  (ArtNetFixApplication{"10.0.0.8", routes_, false, c.record}));
    }
}

TEST_F(ArtNetFixApply, AdoptingTheConfiguredHostDoesNothingAtAll) {
    // No result also means no summary, so the record of the last real fix would not be overwritten
    // by one that changed nothing.
    EXPECT_FALSE(apply(Fix{Fix::AdoptHost{"10.0.0.7"}}, false));
    EXPECT_FALSE(apply(Fix{Fix::AdoptHost{"10.0.0.7"}}, true));
}

TEST_F(ArtNetFixApply, AutomaticAdoptionNeedsTheReplyToComeFromTheReportedAddress) {
    struct Case {
        const char* name;
        std::map<QString, QString> replySources;
        bool adoptedAutomatically;
    };
    const Case cases[] = {
        {"the reply came from the reported address", {{"00:00:00:00:00:08", "10.0.0.8"}}, true},
        {"the reply came from elsewhere", {{"00:00:00:00:00:08", "192.168.1.20"}}, false},
        {"no reply source known", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is the node's id, here its MAC address; the value is the address the reply
        // really came from.
        discovery_.replySources = c.replySources;
        // Unattended adoption needs both addresses to agree, and an unknown source counts as
        // disagreement. By hand, the same node can be adopted in all three cases.
        EXPECT_EQ(apply(Fix{Fix::AdoptHost{"10.0.0.8"}}, true).has_value(), c.adoptedAutomatically);
        EXPECT_TRUE(apply(Fix{Fix::AdoptHost{"10.0.0.8"}}, false)) << "the operator may adopt it";
    }
}

TEST_F(ArtNetFixApply, RemappingGivesTheArtNetRoutesTheUniversesInRouteOrder) {
    const auto applied = apply(Fix{Fix::RemapUniverses{{5, 6}}}, true);
    ASSERT_TRUE(applied);
    // Two universes for three Art-Net routes: the first two get 5 and 6, the third keeps 2. The
    // Enttec route in between uses none up.
    EXPECT_EQ(applied->routes,
              (std::vector<UniverseRoute>{artnet(1, 5), enttec(2), artnet(3, 6), artnet(4, 2)}));
    EXPECT_TRUE(applied->routesChanged);
    EXPECT_EQ(applied->artnetHost, host_);
    EXPECT_EQ(applied->artnetLastAutoFix, "Auto: Send Art-Net 5, 6");
}

TEST_F(ArtNetFixApply, RemappingToTheCurrentUniversesDoesNothingAtAll) {
    // Universes 0 and 1 are what the first two Art-Net routes send already, and the third is not
    // touched, so nothing would change.
    EXPECT_FALSE(apply(Fix{Fix::RemapUniverses{{0, 1}}}, false));
    // An empty list reaches no route at all and is treated the same way.
    EXPECT_FALSE(apply(Fix{Fix::RemapUniverses{{}}}, false));
}

TEST(ArtNetDiagnosis, ALoneNodeElsewhereIsAdoptedAutomatically) {
    Inputs inputs;
    inputs.settings = {true, "10.0.0.50", true};
    const ArtNetHealthCheck check = inputs.check();
    // An assertion, since the fix is dereferenced in the next call.
    ASSERT_TRUE(check.automaticFix);

    // The fix is applied to the same host, routes and discovery that the check has read, so the
    // two see one state.
    const auto applied = ArtNetDiagnosis::apply(
        *check.automaticFix, true, inputs.settings.artnetHost, inputs.routes, inputs.discovery);

    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->artnetHost, "10.0.0.7");
    EXPECT_FALSE(applied->routesChanged);
    EXPECT_EQ(applied->artnetLastAutoFix, "Auto: Point Art-Net output at 10.0.0.7");
}

TEST(ArtNetDiagnosis, AMismatchIsRemappedAutomatically) {
    Inputs inputs;
    inputs.settings.artnetAutoFix = true;
    inputs.routes = {artnet(1, 0), artnet(2, 1)};
    const ArtNetHealthCheck check = inputs.check();
    // The node outputs 5, 6 and 7 and two routes need a universe, so the first two outputs are
    // chosen.
    ASSERT_EQ(check.automaticFix, (Fix{Fix::RemapUniverses{{5, 6}}}));

    const auto applied = ArtNetDiagnosis::apply(
        *check.automaticFix, true, inputs.settings.artnetHost, inputs.routes, inputs.discovery);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->routes, (std::vector<UniverseRoute>{artnet(1, 5), artnet(2, 6)}));

    // Checks that the fix cures its own cause: the node already transmits 5 and 6, so the next
    // check finds nothing left to complain about.
    inputs.routes = applied->routes;
    EXPECT_TRUE(std::holds_alternative<H::Streaming>(inputs.check().health.value));
}

} // namespace
} // namespace harlune
