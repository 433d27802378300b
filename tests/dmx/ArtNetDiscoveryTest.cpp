/*
 * Checks Art-Net node discovery end to end over real UDP sockets on loopback, through a harness
 * that puts the clock and the poll timer in the test's hands. Discovery polls a loopback node, and
 * the source port of that poll tells the harness where to send replies, so start() has to come
 * before deliver(). waitUntilIdle() turns discovery's background work into a fixed point at which
 * state() can be compared with what was sent. A small reference model replays random changes
 * beside the real table, and further tests take poll targets, socket failures, interface filtering
 * and the threaded timer on their own.
 */
#include "dmx/ArtNetDiscovery.h"

#include "dmx/ArtNetPacketBuilder.h"
#include "support/ArtNetLoopbackNode.h"
#include "support/ManualClock.h"
#include "support/ManualRepeatingTimer.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Every socket here lives on loopback: discovery is given loopback poll targets and never the
// system's broadcast addresses, so nothing leaves this machine.

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::artPollReply;
using test::LoopbackNode;
using test::Port;
using test::Reply;
using namespace std::chrono_literals;

// One discovery on loopback with a manual clock and a timer fired by hand, and a node that its
// polls reach. Discovery's own port is learnt from the source of the first poll.
class Harness {
    // Declared first: discovery, destroyed before it, reads it.
    std::vector<QString> targets_;

public:
    // Wires discovery to the node, the manual clock and the manual timer, but starts nothing. With
    // the default bindPort of 0 the system picks a free port, so tests running side by side do not
    // collide; a fixed port serves to provoke a bind failure.
    explicit Harness(std::vector<QString> targets = {QStringLiteral("127.0.0.1")},
                     std::uint16_t bindPort = 0)
        : targets_(std::move(targets)) {
        auto timer = std::make_unique<test::ManualRepeatingTimer>();
        // The raw pointer is taken before the timer moves into the environment, because discovery
        // owns it from then on. It is good only while discovery lives, so timer() and cycle() must
        // not be used once discovery has been reset.
        timer_ = timer.get();
        ArtNetDiscovery::Environment environment;
        environment.bindPort = bindPort;
        environment.pollPort = node.port();
        // The lambda holds this harness's own address, so a Harness must stay where it was built.
        environment.broadcastTargets = [this] { return targets_; };
        environment.pollTimer = std::move(timer);
        environment.clock = &clock;
        discovery = std::make_unique<ArtNetDiscovery>(std::move(environment));
    }

    // Starts discovery and returns the polls of its first cycle.
    std::vector<LoopbackNode::Datagram> start() {
        discovery->start();
        discovery->waitUntilIdle();
        return polls();
    }

    // Runs one further poll cycle and returns its polls.
    std::vector<LoopbackNode::Datagram> cycle() {
        timer_->fire();
        discovery->waitUntilIdle();
        return polls();
    }

    // Takes the datagrams waiting at the node and learns discovery's port from the first of them.
    // An empty batch leaves the port as it was, so a cycle without polls does not lose it.
    std::vector<LoopbackNode::Datagram> polls() {
        std::vector<LoopbackNode::Datagram> received = node.pending();
        if (!received.empty()) {
            discoveryPort_ = received.front().sourcePort;
        }
        return received;
    }

    // Sends `bytes` from `from` to discovery and waits until discovery has read them.
    void deliver(const Bytes& bytes, LoopbackNode& from) {
        // A failed ASSERT leaves only deliver(), not the calling test, which goes on with its next
        // line. The port is still 0 before start() and after a failed bind, when there is nowhere
        // to send to.
        ASSERT_NE(discoveryPort_, 0) << "no poll has shown discovery's port yet";
        ASSERT_TRUE(from.sendTo(discoveryPort_, bytes));
        discovery->waitUntilIdle();
    }
    void deliver(const Bytes& bytes) { deliver(bytes, node); }

    ArtNetDiscoveryState state() const { return discovery->state(); }
    test::ManualRepeatingTimer& timer() { return *timer_; }
    std::uint16_t discoveryPort() const { return discoveryPort_; }

    // The node and the clock are declared before discovery so that they are destroyed after it:
    // discovery is given a pointer to the clock, which has to stay valid until discovery is gone.
    LoopbackNode node;
    test::ManualClock clock;
    std::unique_ptr<ArtNetDiscovery> discovery;

private:
    test::ManualRepeatingTimer* timer_ = nullptr;
    std::uint16_t discoveryPort_ = 0;
};

// Starts discovery and takes its first poll before each test body, so a body can deliver replies
// at once and begins with one poll cycle counted. A fatal failure in SetUp makes GoogleTest skip
// the body, so none runs without a known port. Each test gets a new fixture, and with it an empty
// node table.
class ArtNetDiscoveryOnLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(harness_.node.isOpen()) << harness_.node.error();
        ASSERT_EQ(harness_.start().size(), 1u);
    }
    Harness harness_;
};

// The timer's interval is empty until something starts it, which is how the test tells building
// discovery from starting it.
TEST(ArtNetDiscovery, CreatingOpensNothingAndTheFirstPollGoesOutAtStart) {
    Harness harness;
    ASSERT_TRUE(harness.node.isOpen()) << harness.node.error();
    EXPECT_EQ(harness.state(), ArtNetDiscoveryState{});
    EXPECT_FALSE(harness.timer().interval());

    const auto polls = harness.start();

    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].bytes, ArtNetPacketBuilder::buildArtPollPacket());
    EXPECT_EQ(harness.timer().interval(), ArtNetDiscovery::pollInterval);
    EXPECT_EQ(harness.state().pollCycles, 1);
    EXPECT_FALSE(harness.state().heardAnyTraffic);
    EXPECT_FALSE(harness.state().failureReason);

    ASSERT_EQ(harness.cycle().size(), 1u);
    EXPECT_EQ(harness.state().pollCycles, 2);
}

// The environment names no timer and no clock, so the poll seen here has to come from what
// discovery supplies itself.
TEST(ArtNetDiscovery, TheProductionTimerPollsAtOnce) {
    LoopbackNode node;
    ASSERT_TRUE(node.isOpen()) << node.error();
    ArtNetDiscovery::Environment environment;
    environment.bindPort = 0;
    environment.pollPort = node.port();
    environment.broadcastTargets = [] { return std::vector<QString>{"127.0.0.1"}; };
    ArtNetDiscovery discovery(std::move(environment));

    discovery.start();

    // A real thread sends this poll, so the node is given up to two seconds rather than being read
    // at once.
    const auto polls = node.pending(2000ms);
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls[0].bytes, ArtNetPacketBuilder::buildArtPollPacket());
    discovery.waitUntilIdle();
    // Exactly one cycle holds only while the second is not yet due, so the test has to finish
    // within one poll interval.
    EXPECT_EQ(discovery.state().pollCycles, 1);
}

TEST(ArtNetDiscovery, StartingTwiceKeepsOneSocketAndOneTimer) {
    Harness harness;
    ASSERT_EQ(harness.start().size(), 1u);
    // The first batch has already been taken from the node, so a first poll sent again by the
    // second start would show up here, and as a count of 2 below.
    EXPECT_TRUE(harness.start().empty());
    EXPECT_EQ(harness.state().pollCycles, 1);
}

TEST_F(ArtNetDiscoveryOnLoopback, ARepliedNodeAppearsWithItsUniversesAndReplySource) {
    Reply reply;
    // Universe 2 sits on two ports to show that port order and duplicates are kept: the outputs
    // read 2, 3, 2, and leaving out the port that does not transmit gives 2, 2.
    reply.ports = {{2, true}, {3, false}, {2, true}};
    harness_.deliver(artPollReply(reply));

    const ArtNetDiscoveryState state = harness_.state();
    EXPECT_TRUE(state.heardAnyTraffic);
    ASSERT_EQ(state.nodes.size(), 1u);
    const ArtNetNode& node = state.nodes[0];
    EXPECT_EQ(node.ip, "10.0.0.7");
    EXPECT_EQ(node.mac, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(node.shortName, "Stage Left");
    EXPECT_EQ(node.longName, "Stage Left Node");
    EXPECT_EQ(node.outputUniverses, (std::vector<std::int64_t>{2, 3, 2}));
    EXPECT_EQ(node.transmittingUniverses, (std::vector<std::int64_t>{2, 2}));
    // The node reports 10.0.0.7, but its reply came from loopback.
    EXPECT_EQ(state.replySources, (std::map<QString, QString>{{node.id(), "127.0.0.1"}}));
}

TEST_F(ArtNetDiscoveryOnLoopback, EveryDatagramCountsAsTrafficButOnlyRepliesAddNodes) {
    harness_.deliver(Bytes{'h', 'e', 'l', 'l', 'o'});
    EXPECT_TRUE(harness_.state().heardAnyTraffic);
    EXPECT_TRUE(harness_.state().nodes.empty());

    // A poll is a well-formed Art-Net packet, so this shows that the kind of packet decides
    // whether a node is added, not merely that it can be parsed.
    harness_.deliver(ArtNetPacketBuilder::buildArtPollPacket());
    EXPECT_TRUE(harness_.state().nodes.empty());
}

TEST_F(ArtNetDiscoveryOnLoopback, ALongDatagramIsCutAndTheNextOneReadOnItsOwn) {
    Reply first;
    first.shortName = "Long";
    Bytes longReply = artPollReply(first, 2000);
    // Past the cut, the bytes of a second reply that must not be taken for a datagram.
    Reply hidden;
    // The different MAC makes the hidden reply a node of its own. If the tail of the long datagram
    // were read as a separate one, three nodes would be listed and the count of 2 below would
    // fail.
    hidden.mac[5] = 0x99;
    const Bytes hiddenReply = artPollReply(hidden);
    // std::copy does not grow the vector, so the 2000 asked for above has to leave room for a
    // whole reply after offset 1024.
    std::copy(hiddenReply.begin(), hiddenReply.end(), longReply.begin() + 1024);
    Reply second;
    second.mac[5] = 0x01;
    second.ip = {10, 0, 0, 8};

    harness_.deliver(longReply);
    harness_.deliver(artPollReply(second));

    const ArtNetDiscoveryState state = harness_.state();
    ASSERT_EQ(state.nodes.size(), 2u);
    EXPECT_EQ(state.nodes[0].shortName, "Long");
    EXPECT_EQ(state.nodes[1].ip, "10.0.0.8");
}

// Each case delivers a reply, changes at most one thing about it and delivers it again. A fresh
// harness per case keeps one case's node out of the next.
TEST(ArtNetDiscovery, OnlyChangesTheHealthCheckReadsRepublish) {
    struct Case {
        const char* name;
        void (*change)(Reply&);
        bool fromOtherAddress;
        bool republishes;
    };
    const Case cases[] = {
        {"an identical reply", [](Reply&) {}, false, false},
        {"a new long name", [](Reply& r) { r.longName = "Renamed"; }, false, false},
        {"a new short name", [](Reply& r) { r.shortName = "Stage Right"; }, false, true},
        {"a new reported address",
         [](Reply& r) {
             r.ip = {10, 0, 0, 8};
         },
         false, true},
        {"another output universe", [](Reply& r) { r.ports[1].swOut = 4; }, false, true},
        {"a port that starts transmitting", [](Reply& r) { r.ports[1].transmitting = true; }, false,
         true},
        {"the same reply from another source address", [](Reply&) {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness;
        LoopbackNode otherAddress("127.0.0.2");
        ASSERT_TRUE(otherAddress.isOpen()) << otherAddress.error();
        ASSERT_EQ(harness.start().size(), 1u);
        Reply reply;
        harness.deliver(artPollReply(reply));
        const ArtNetDiscoveryState before = harness.state();
        ASSERT_EQ(before.nodes.size(), 1u);

        c.change(reply);
        if (c.fromOtherAddress) {
            harness.deliver(artPollReply(reply), otherAddress);
        } else {
            harness.deliver(artPollReply(reply));
        }

        const ArtNetDiscoveryState after = harness.state();
        // A change that republishes replaces the node instead of adding a second one, even when
        // the reported address is what changed. Otherwise the whole state has to compare equal, so
        // that a reader watching for differences sees none.
        if (c.republishes) {
            ASSERT_EQ(after.nodes.size(), 1u);
            EXPECT_NE(after, before);
            EXPECT_GT(after.nodes[0].lastSeen, before.nodes[0].lastSeen);
        } else {
            EXPECT_EQ(after, before); // the older date and long name are kept
        }
    }
}

TEST_F(ArtNetDiscoveryOnLoopback, ARepublishCarriesTheLatestReplyInFull) {
    Reply reply;
    harness_.deliver(artPollReply(reply));
    reply.longName = "Renamed";
    harness_.deliver(artPollReply(reply));
    ASSERT_EQ(harness_.state().nodes.at(0).longName, "Stage Left Node");

    // The short name triggers the publishing and the long name travels with it. Updating only the
    // field that changed would leave "Stage Left Node" in the list.
    reply.shortName = "Stage Right";
    harness_.deliver(artPollReply(reply));

    ASSERT_EQ(harness_.state().nodes.size(), 1u);
    EXPECT_EQ(harness_.state().nodes[0].shortName, "Stage Right");
    EXPECT_EQ(harness_.state().nodes[0].longName, "Renamed");
}

TEST_F(ArtNetDiscoveryOnLoopback, NodesAreSortedByAddressText) {
    Reply nine;
    nine.ip = {10, 0, 0, 9};
    nine.mac[5] = 0x01;
    Reply ten;
    ten.ip = {10, 0, 0, 10};
    ten.mac[5] = 0x02;
    harness_.deliver(artPollReply(nine));
    harness_.deliver(artPollReply(ten));

    const ArtNetDiscoveryState state = harness_.state();
    ASSERT_EQ(state.nodes.size(), 2u);
    EXPECT_EQ(state.nodes[0].ip, "10.0.0.10");
    EXPECT_EQ(state.nodes[1].ip, "10.0.0.9");
}

TEST_F(ArtNetDiscoveryOnLoopback, ASilentNodeLeavesAtTheFirstCycleTenSecondsAfterItsLastReply) {
    Reply reply;
    harness_.deliver(artPollReply(reply)); // at 1000.0
    // Silent nodes are dropped when a cycle runs, so each step advances the clock first and then
    // fires one. Here the silence is 9.0 s, still under the limit.
    harness_.clock.advance(9.0);
    harness_.cycle();
    EXPECT_EQ(harness_.state().nodes.size(), 1u);

    // An unchanged reply publishes nothing but restarts the node's silence.
    const ArtNetDiscoveryState refreshed = harness_.state();
    harness_.deliver(artPollReply(reply)); // at 1009.0
    EXPECT_EQ(harness_.state(), refreshed);
    // The clock now reads 1018.5, which is 9.5 s after the second reply but 18.5 s after the
    // first. The node survives only if the unchanged reply was recorded although nothing was
    // published.
    harness_.clock.advance(9.5);
    harness_.cycle();
    EXPECT_EQ(harness_.state().nodes.size(), 1u) << "9.5 s after the refreshing reply";

    // At 1019.0 the silence is exactly 10.0 s, and reaching the limit already counts as expired.
    harness_.clock.advance(0.5);
    harness_.cycle();
    EXPECT_TRUE(harness_.state().nodes.empty()) << "10.0 s after the last reply";
    EXPECT_TRUE(harness_.state().replySources.empty());
    // One cycle ran in SetUp and three ran here.
    EXPECT_EQ(harness_.state().pollCycles, 4);
}

// The node table as the rules state it: every relevant reply rebuilds the published list from
// the whole table, sorted stably by address. Discovery changes its published list in place
// instead; after every reply and every cycle the two must agree.
class ReferenceTable {
public:
    // Stores the reply in the table whether or not it is worth publishing, so the latest long name
    // and time are kept for later. A full table turns away unknown nodes only; a node already in
    // it is still updated.
    void record(ArtNetNode node, const QString& source, double now) {
        const QString key = node.id();
        const auto previous = table_.find(key);
        if (previous == table_.end() && table_.size() >= ArtNetDiscovery::maximumNodes) {
            return;
        }
        // This has to be worked out before the table entry is overwritten, since it compares
        // against the old one. The test for a new node comes first because the iterator may not be
        // dereferenced at the end of the map.
        const bool relevant =
            previous == table_.end() ||
            previous->second.node.outputUniverses != node.outputUniverses ||
            previous->second.node.transmittingUniverses != node.transmittingUniverses ||
            previous->second.node.ip != node.ip ||
            previous->second.node.shortName != node.shortName || previous->second.source != source;
        table_[key] = {std::move(node), source, now};
        if (relevant) {
            publish();
        }
    }
    void expire(double now) {
        if (std::erase_if(table_, [now](const auto& item) {
                // An entry stays only while it was heard after now minus the timeout. Heard at
                // 1009 with a timeout of 10, it is erased at 1019, the same boundary discovery is
                // held to.
                return !(item.second.heardAt > now - ArtNetDiscovery::nodeTimeout);
            }) > 0) {
            publish();
        }
    }
    const std::vector<ArtNetNode>& nodes() const { return nodes_; }
    const std::map<QString, QString>& sources() const { return sources_; }

private:
    struct Entry {
        ArtNetNode node;
        QString source;
        double heardAt = 0;
    };
    // Rebuilds both published containers from the whole table. A long name stored quietly for one
    // node therefore becomes visible as soon as a change to any other node publishes.
    void publish() {
        std::vector<const Entry*> entries;
        for (const auto& [key, entry] : table_) {
            entries.push_back(&entry);
        }
        // The entries arrive in the map's key order and the sort is stable, so nodes sharing an
        // address stay ordered by id. Without that rule the order of equal addresses would be
        // undefined and the comparison with discovery could fail by chance.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry* a, const Entry* b) { return a->node.ip < b->node.ip; });
        nodes_.clear();
        sources_.clear();
        for (const Entry* entry : entries) {
            nodes_.push_back(entry->node);
            sources_[entry->node.id()] = entry->source;
        }
    }
    std::map<QString, Entry> table_;
    std::vector<ArtNetNode> nodes_;
    std::map<QString, QString> sources_;
};

// The node a reply describes, as the parser makes it (its date aside).
ArtNetNode nodeOf(const Reply& reply) {
    ArtNetNode node;
    node.ip = QStringLiteral("%1.%2.%3.%4")
                  .arg(reply.ip[0])
                  .arg(reply.ip[1])
                  .arg(reply.ip[2])
                  .arg(reply.ip[3]);
    for (int i = 0; i < 6; ++i) {
        // Each byte becomes two lower-case hex digits padded with a zero, so 0x0a gives "0a" and
        // not "a".
        node.mac += QStringLiteral("%1").arg(reply.mac[static_cast<std::size_t>(i)], 2, 16,
                                             QLatin1Char('0'));
        if (i < 5) {
            node.mac += u':';
        }
    }
    node.shortName = QString::fromStdString(reply.shortName);
    node.longName = QString::fromStdString(reply.longName);
    // Each port adds its universe to the outputs in port order, repeats included; only ports that
    // transmit add it to the second list as well.
    for (const Port& port : reply.ports) {
        node.outputUniverses.push_back(port.swOut);
        if (port.transmitting) {
            node.transmittingUniverses.push_back(port.swOut);
        }
    }
    return node;
}

// Dates are left out: each reply's long name is unique, and it shows which reply a published
// copy comes from just as well.
std::vector<ArtNetNode> withoutDates(std::vector<ArtNetNode> nodes) {
    // nodeOf() leaves the date at its default, so clearing it here lets whole nodes be compared
    // with ==.
    for (ArtNetNode& node : nodes) {
        node.lastSeen = {};
    }
    return nodes;
}

// Changes one of six nodes at random in each step and feeds the same reply to discovery and to the
// reference table, comparing both published results every time. A difference thus shows up at the
// step that caused it, which the trace names.
TEST(ArtNetDiscovery, PublishedNodesFollowTheWholeTableThroughEveryKindOfChange) {
    Harness harness;
    LoopbackNode otherAddress("127.0.0.2");
    ASSERT_TRUE(harness.node.isOpen()) << harness.node.error();
    ASSERT_TRUE(otherAddress.isOpen()) << otherAddress.error();
    ASSERT_EQ(harness.start().size(), 1u);

    // Six nodes over three addresses, so some share an address and moves cross each other.
    const std::array<std::array<std::uint8_t, 4>, 3> addresses = {
        {{10, 0, 0, 9}, {10, 0, 0, 10}, {2, 0, 0, 1}}};
    std::vector<Reply> replies(6);
    std::vector<bool> fromOther(6, false);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        // The last MAC byte falls from 0xA5 for reply 0 to 0xA0 for reply 5, so MAC order runs
        // against index order.
        replies[i].mac[5] = static_cast<std::uint8_t>(0xA0 + (5 - i));
        replies[i].ip = addresses[i % addresses.size()];
    }
    ReferenceTable reference;
    // The seed is fixed and the standard defines the generator's output, so a failing step can be
    // repeated. Taking a remainder keeps that property, whereas the results of the standard
    // distributions differ between libraries.
    std::mt19937 random(20240305);
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const auto pick = [&](std::size_t n) {
            return static_cast<std::size_t>(random() % static_cast<std::uint32_t>(n));
        };
        const std::size_t which = pick(replies.size());
        Reply& reply = replies[which];
        switch (pick(8)) {
        case 0: // a cycle, a few seconds later: silent nodes go
            // Each cycle adds 4 s, so a node last heard just before one has been silent for 4,
            // then 8, then 12 s and leaves at the third unless it replies in between.
            harness.clock.advance(4.0);
            harness.timer().fire(); // its polls are left unread
            harness.discovery->waitUntilIdle();
            reference.expire(harness.clock.now());
            break;
        case 1:
            // With only three names to draw from, a step often picks the current one again, which
            // makes a reply that must not republish.
            reply.shortName = "Name " + std::to_string(pick(3));
            break;
        case 2:
            reply.ip = addresses[pick(addresses.size())];
            break;
        case 3:
            reply.ports[pick(2)].swOut = static_cast<std::uint8_t>(pick(3));
            break;
        case 4:
            reply.ports[pick(2)].transmitting = pick(2) == 0;
            break;
        case 5:
            fromOther[which] = !fromOther[which];
            break;
        default: // unchanged but for the long name, which never republishes alone
            break;
        }
        // This runs after each of the cases, the cycle included, so a node that has just been
        // dropped may come straight back as a new one.
        reply.longName = "reply " + std::to_string(step);
        harness.deliver(artPollReply(reply), fromOther[which] ? otherAddress : harness.node);
        reference.record(nodeOf(reply), fromOther[which] ? "127.0.0.2" : "127.0.0.1",
                         harness.clock.now());

        const ArtNetDiscoveryState state = harness.state();
        ASSERT_EQ(withoutDates(state.nodes), reference.nodes());
        ASSERT_EQ(state.replySources, reference.sources());
    }
}

TEST(ArtNetDiscovery, AFloodOfMadeUpNodesFillsTheTableOnlyUpToItsLimit) {
    Harness harness;
    ASSERT_TRUE(harness.node.isOpen()) << harness.node.error();
    ASSERT_EQ(harness.start().size(), 1u);
    // Builds a distinct node for each index by spreading it over the last two bytes of MAC and
    // address: index 1000 is 3 * 256 + 232 and gives 10.1.3.232.
    const auto forged = [](std::size_t index) {
        Reply reply;
        reply.mac = {
            0x02, 0, 0, 0, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        reply.ip = {10, 1, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        return reply;
    };
    // A real node first; then more made-up ones than the table keeps.
    Reply real;
    real.ip = {10, 0, 0, 7};
    harness.deliver(artPollReply(real));
    constexpr std::size_t flood = ArtNetDiscovery::maximumNodes + 200;
    for (std::size_t i = 0; i < flood; ++i) {
        // Sends directly instead of through deliver(), which would wait after each datagram. UDP
        // drops datagrams silently when the receive buffer is full, so the pause after every 64 is
        // what keeps the count exact.
        ASSERT_TRUE(harness.node.sendTo(harness.discoveryPort(), artPollReply(forged(i))));
        if (i % 64 == 63) {
            harness.discovery->waitUntilIdle(); // well within the socket's receive buffer
        }
    }
    harness.discovery->waitUntilIdle();

    ArtNetDiscoveryState state = harness.state();
    ASSERT_EQ(state.nodes.size(), ArtNetDiscovery::maximumNodes);
    EXPECT_EQ(state.replySources.size(), ArtNetDiscovery::maximumNodes);
    const auto published = [&state](const QString& ip) {
        return std::any_of(state.nodes.begin(), state.nodes.end(),
                           [&ip](const ArtNetNode& node) { return node.ip == ip; });
    };
    EXPECT_TRUE(published("10.0.0.7"));
    // With a limit of 1024 the real node takes one place and indexes 0 to 1022 take the rest.
    // Index 1022 is 3 * 256 + 254, hence 10.1.3.254. These two addresses have to change together
    // with maximumNodes.
    EXPECT_TRUE(published("10.1.3.254")) << "the last one that found room";
    EXPECT_FALSE(published("10.1.3.255")) << "the first one past the limit";
    EXPECT_TRUE(
        std::is_sorted(state.nodes.begin(), state.nodes.end(),
                       [](const ArtNetNode& a, const ArtNetNode& b) { return a.ip < b.ip; }));

    // A known node is still heard while the table is full.
    real.shortName = "Renamed";
    harness.deliver(artPollReply(real));
    state = harness.state();
    ASSERT_EQ(state.nodes.size(), ArtNetDiscovery::maximumNodes);
    EXPECT_TRUE(std::any_of(state.nodes.begin(), state.nodes.end(),
                            [](const ArtNetNode& node) { return node.shortName == "Renamed"; }));

    // Once the flood has fallen silent and been forgotten, a new node finds room again.
    harness.clock.advance(ArtNetDiscovery::nodeTimeout);
    harness.cycle();
    EXPECT_TRUE(harness.state().nodes.empty());
    harness.deliver(artPollReply(forged(flood)));
    ASSERT_EQ(harness.state().nodes.size(), 1u);
}

// Counts the polls that reach the node for each mix of targets. An entry that is not a dotted IPv4
// address yields no poll, and an address named twice yields one. The count is taken for the first
// cycle and again for a later one, because the rules hold for both.
TEST(ArtNetDiscovery, PollTargetRules) {
    struct Case {
        const char* name;
        std::vector<QString> broadcastTargets;
        std::optional<QString> unicastTarget;
        std::size_t pollsPerCycle;
    };
    const Case cases[] = {
        {"no targets", {}, std::nullopt, 0},
        {"a broadcast target", {"127.0.0.1"}, std::nullopt, 1},
        {"repeated broadcast targets are polled once", {"127.0.0.1", "127.0.0.1"}, std::nullopt, 1},
        {"a dotted unicast target", {}, "127.0.0.1", 1},
        {"a unicast target that is also a broadcast target", {"127.0.0.1"}, "127.0.0.1", 1},
        {"a host name is never resolved", {}, "localhost", 0},
        {"an empty unicast target", {}, "", 0},
        {"the unicast target is not trimmed", {}, " 127.0.0.1", 0},
        {"a broadcast target that is not an address", {"lo"}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness harness(c.broadcastTargets);
        ASSERT_TRUE(harness.node.isOpen()) << harness.node.error();
        harness.discovery->setUnicastTarget(c.unicastTarget);
        EXPECT_EQ(harness.start().size(), c.pollsPerCycle);
        EXPECT_EQ(harness.cycle().size(), c.pollsPerCycle);
    }
}

TEST(ArtNetDiscovery, ANewUnicastTargetCountsFromTheNextCycle) {
    Harness harness(std::vector<QString>{});
    harness.discovery->setUnicastTarget(std::nullopt);
    EXPECT_TRUE(harness.start().empty());
    // Changing the target sends nothing by itself; the poll that is counted belongs to the cycle
    // fired next.
    harness.discovery->setUnicastTarget("127.0.0.1");
    EXPECT_EQ(harness.cycle().size(), 1u);
    harness.discovery->setUnicastTarget(std::nullopt);
    EXPECT_TRUE(harness.cycle().empty());
}

TEST(ArtNetDiscovery, ABindFailureIsKeptAndNothingIsPolledUntilAStartSucceeds) {
    auto holder = std::make_unique<test::UdpReceiver>("127.0.0.1", 0);
    ASSERT_TRUE(holder->isOpen()) << holder->error();
    const std::uint16_t port = holder->port();
    Harness harness({"127.0.0.1"}, port);
    ASSERT_TRUE(harness.node.isOpen()) << harness.node.error();

    EXPECT_TRUE(harness.start().empty());

    const ArtNetDiscoveryState failed = harness.state();
    EXPECT_EQ(failed.failureReason,
              QStringLiteral("Art-Net discovery socket unavailable: bind(0.0.0.0:") +
                  QString::number(port) + QStringLiteral(") failed: ") +
                  QString::fromLocal8Bit(std::strerror(EADDRINUSE)));
    EXPECT_EQ(failed.pollCycles, 0);
    EXPECT_FALSE(harness.timer().interval()) << "the poll timer must not start";
    // Fires the timer by hand although it was never started, to show that even then no poll leaves
    // without a socket.
    harness.timer().fire();
    harness.discovery->waitUntilIdle();
    EXPECT_TRUE(harness.polls().empty());

    // Releasing the port lets the same discovery object start after all, which also clears the
    // stored failure and begins the cycle count at 1.
    holder.reset();
    EXPECT_EQ(harness.start().size(), 1u) << "a later start tries again";
    EXPECT_FALSE(harness.state().failureReason);
    EXPECT_EQ(harness.state().pollCycles, 1);
}

TEST(ArtNetDiscovery, DestroyingDiscoveryClosesItsSocket) {
    Harness harness;
    ASSERT_EQ(harness.start().size(), 1u);
    const std::uint16_t port = harness.discoveryPort();
    ASSERT_NE(port, 0);

    harness.discovery.reset();

    // Binding the same port succeeds only if discovery's socket is really closed, since a socket
    // still open on it would make this bind fail.
    test::UdpReceiver rebound("127.0.0.1", port);
    EXPECT_TRUE(rebound.isOpen()) << rebound.error();
}

TEST(ArtNetDiscovery, BroadcastAddressesFromTheInterfaceList) {
    using Interface = NetworkInterfaceAddress;
    const Interface loopback{"lo", true, false, true, std::nullopt};
    const Interface ethernet{"eth0", true, true, false,
                             std::array<std::uint8_t, 4>{192, 168, 1, 255}};
    const Interface wifi{"wlan0", true, true, false, std::array<std::uint8_t, 4>{10, 0, 255, 255}};
    // Each variant below spoils one property of an interface that would otherwise contribute its
    // address, so each case tests one filter alone.
    Interface down = ethernet;
    down.isUp = false;
    Interface pointToPoint = wifi;
    pointToPoint.isBroadcastCapable = false;
    Interface loopbackWithBroadcast = ethernet;
    loopbackWithBroadcast.isLoopback = true;
    Interface ipv6Only = ethernet;
    ipv6Only.broadcastIPv4.reset();

    struct Case {
        const char* name;
        std::optional<std::vector<Interface>> interfaces;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"an unreadable list", std::nullopt, {"255.255.255.255"}},
        {"loopback only", std::vector{loopback}, {"255.255.255.255"}},
        {"interfaces in the system's order, duplicates kept",
         std::vector{loopback, wifi, ethernet, wifi},
         {"255.255.255.255", "10.0.255.255", "192.168.1.255", "10.0.255.255"}},
        {"a down interface", std::vector{down}, {"255.255.255.255"}},
        {"a point-to-point interface", std::vector{pointToPoint}, {"255.255.255.255"}},
        {"a loopback interface with a broadcast address",
         std::vector{loopbackWithBroadcast},
         {"255.255.255.255"}},
        {"an entry without an IPv4 broadcast address", std::vector{ipv6Only}, {"255.255.255.255"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtNetDiscovery::broadcastAddresses(c.interfaces), c.expected);
    }
}

TEST(ArtNetDiscovery, TheSystemInterfaceListMarksLoopback) {
    const auto interfaces = ArtNetDiscovery::systemInterfaceAddresses();
    ASSERT_TRUE(interfaces);
    // Reads the real interfaces of the machine, so it needs a loopback interface that is up and
    // has no IPv4 broadcast address.
    const bool hasLoopback =
        std::any_of(interfaces->begin(), interfaces->end(), [](const NetworkInterfaceAddress& i) {
            return i.isLoopback && i.isUp && !i.broadcastIPv4;
        });
    EXPECT_TRUE(hasLoopback);
    // Calling front() relies on the list never being empty, which holds because the general
    // broadcast address leads it whatever the interfaces are.
    EXPECT_EQ(ArtNetDiscovery::broadcastAddresses().front(), "255.255.255.255");
}

TEST(ArtNetDiscoveryError, DescribesTheReason) {
    EXPECT_EQ(ArtNetDiscoveryError::socketUnavailable("socket() failed: Too many open files")
                  .description(),
              "Art-Net discovery socket unavailable: socket() failed: Too many open files");
}

TEST(ThreadRepeatingTimer, FiresAtOnceThenRepeatsUntilDestroyed) {
    // Declared before the timer, so the counter outlives the thread that increments it even if an
    // assertion ends the test early.
    std::atomic<int> firings = 0;
    auto timer = std::make_unique<ThreadRepeatingTimer>();
    const auto started = std::chrono::steady_clock::now();
    timer->start(0.02, [&firings] { firings += 1; });

    // Firings at about 0, 20 and 40 ms are enough to leave the loop; the 2 s limit only keeps a
    // timer that does not repeat from hanging the test.
    while (firings < 3 && std::chrono::steady_clock::now() - started < 2s) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(firings.load(), 3);
    timer.reset();
    // The count is read after the destructor has returned, so a firing that slipped in before the
    // stop is included. The 60 ms that follow span three intervals in which a timer still running
    // would raise it.
    const int afterStop = firings.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(firings.load(), afterStop);
}

} // namespace
} // namespace harlune
