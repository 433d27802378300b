/*
 * Pins the wording of the Art-Net health states and of the proposed fixes, and how health values
 * compare. Two helpers build sample nodes, a table wraps them in states, and the headline and
 * detail made from each state are compared in full with literal text, so a reworded message has to
 * be changed here too. The later tests cover the default state, equality by kind and payload, and
 * the one-line summaries of the fixes.
 */
#include "dmx/ArtNetHealth.h"

#include <gtest/gtest.h>

namespace harlune {
namespace {

using H = ArtNetHealth;

// Has three output universes but transmits on one, so a text built from the wrong list shows up.
// The mismatch row expects 5, 6, 7 from the node's own outputs, while the streaming and idle rows
// pass 5, 6 with the state and expect exactly that, which matches neither of the node's lists.
ArtNetNode stageLeft() {
    ArtNetNode node;
    node.ip = "10.0.0.7";
    node.mac = "00:1a:2b:3c:4d:5e";
    node.shortName = "Stage Left";
    node.outputUniverses = {5, 6, 7};
    node.transmittingUniverses = {5};
    return node;
}

// A node that sent no short name.
ArtNetNode unnamed() {
    ArtNetNode node;
    node.ip = "10.0.0.8";
    node.mac = "00:1a:2b:3c:4d:5f";
    return node;
}

TEST(ArtNetHealth, HeadlinesAndDetails) {
    struct Case {
        const char* name;
        ArtNetHealth health;
        const char* headline;
        const char* detail;
    };
    // Several rows come in pairs to pin the optional parts of a text. A stalled transport puts its
    // error in parentheses, and with nullopt the parentheses vanish too. A streaming count of 1
    // gives "1 universe", while 2 and 0 both take the plural.
    const Case cases[] = {
        {"no DMX generated",
         {H::NoDmxGenerated{{0, 1}}},
         "No DMX to send",
         "Art-Net 0, 1 is mapped and the node is addressed correctly, but the engine has produced "
         "no DMX for those universes, so no packet has been sent. Check that a show is loaded and "
         "the lighting mode is not blacked out."},
        {"transport stalled with an error",
         {H::TransportStalled{"waiting", "Network is unreachable"}},
         "Not transmitting",
         "The UDP connection is waiting (Network is unreachable), so packets are being discarded "
         "before they reach the network. Rebuilding it."},
        {"transport stalled without an error",
         {H::TransportStalled{"preparing", std::nullopt}},
         "Not transmitting",
         "The UDP connection is preparing, so packets are being discarded before they reach the "
         "network. Rebuilding it."},
        {"discovery unavailable",
         {H::DiscoveryUnavailable{"Art-Net discovery socket unavailable: bind(0.0.0.0:6454) "
                                  "failed: Address already in use"}},
         "Cannot verify output",
         "Art-Net discovery socket unavailable: bind(0.0.0.0:6454) failed: Address already in use "
         "Art-Net is still being sent, but the bridge cannot confirm any node is receiving it."},
        {"searching",
         {H::Searching{"10.0.0.7"}},
         "No reply from 10.0.0.7",
         "Sending to 10.0.0.7, but no Art-Net node has answered an ArtPoll. Either nothing is "
         "listening at that address or the node is on a different subnet."},
        {"host silent, an unnamed node named by its address",
         {H::HostSilent{"10.0.0.50", {stageLeft(), unnamed()}}},
         "10.0.0.50 not responding",
         "Nothing answered at 10.0.0.50. Found instead: Stage Left at 10.0.0.7, 10.0.0.8 at "
         "10.0.0.8."},
        {"universe mismatch",
         {H::UniverseMismatch{stageLeft(), {0, 1}}},
         "Universe mismatch",
         "Stage Left at 10.0.0.7 drives Art-Net 5, 6, 7, but the bridge is sending 0, 1. The node "
         "ignores universes it is not patched to, so its DMX ports stay dark."},
        {"universe mismatch with a node that outputs nothing",
         {H::UniverseMismatch{unnamed(), {0}}},
         "Universe mismatch",
         "10.0.0.8 at 10.0.0.8 drives Art-Net none, but the bridge is sending 0. The node ignores "
         "universes it is not patched to, so its DMX ports stay dark."},
        {"node not outputting",
         {H::NodeNotOutputting{stageLeft(), {5, 6}}},
         "Stage Left ports idle",
         "Stage Left at 10.0.0.7 is patched to Art-Net 5, 6 and packets are being sent, but it "
         "reports its DMX ports are not transmitting, so its port lights stay dark. Check the node "
         "is in Art-Net mode rather than sACN, and that its ports are enabled as outputs."},
        {"streaming one universe",
         {H::Streaming{stageLeft(), {5}}},
         "Stage Left · 1 universe",
         "Stage Left at 10.0.0.7 confirms it is driving DMX on Art-Net 5."},
        {"streaming two universes",
         {H::Streaming{stageLeft(), {5, 6}}},
         "Stage Left · 2 universes",
         "Stage Left at 10.0.0.7 confirms it is driving DMX on Art-Net 5, 6."},
        {"streaming, unnamed",
         {H::Streaming{unnamed(), {}}},
         "10.0.0.8 · 0 universes",
         "10.0.0.8 at 10.0.0.8 confirms it is driving DMX on Art-Net none."},
        {"disabled", {H::Disabled{}}, "Disabled", "Art-Net output is off. Nothing is being sent."},
        {"no universes mapped",
         {H::NoUniversesMapped{}},
         "No universes mapped",
         "Art-Net is enabled but every virtual universe routes elsewhere, so no packets are "
         "produced."},
        {"discovery blocked",
         {H::DiscoveryBlocked{}},
         "Local Network access needed",
         "Allow incoming UDP port 6454 in this computer’s firewall so node replies can be read."},
    };
    for (const Case& c : cases) {
        // EXPECT failures do not stop the loop, so the trace is what tells which row a mismatch
        // came from.
        SCOPED_TRACE(c.name);
        // Some expected texts contain a middle dot or a curly apostrophe, which take more than one
        // byte in UTF-8, so the literals are decoded explicitly before comparing.
        EXPECT_EQ(c.health.headline(), QString::fromUtf8(c.headline));
        EXPECT_EQ(c.health.detail(), QString::fromUtf8(c.detail));
    }
}

TEST(ArtNetHealth, StartsDisabledAndComparesCaseAndPayload) {
    EXPECT_EQ(ArtNetHealth{}, ArtNetHealth{H::Disabled{}});
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ((ArtNetHealth{H::Streaming{stageLeft(), {5}}}),
              (ArtNetHealth{H::Streaming{stageLeft(), {5}}}));
    // Node and universe list are the same on both sides, so the kind of state alone has to make
    // them unequal.
    EXPECT_NE((ArtNetHealth{H::Streaming{stageLeft(), {5}}}),
              (ArtNetHealth{H::NodeNotOutputting{stageLeft(), {5}}}));
    // One second's difference in the node is enough to make two health values unequal. Code that
    // compares them to detect a change will therefore also see one when a node has merely been
    // heard from again.
    ArtNetNode later = stageLeft();
    later.lastSeen += std::chrono::seconds(1);
    EXPECT_NE((ArtNetHealth{H::Streaming{stageLeft(), {5}}}),
              (ArtNetHealth{H::Streaming{later, {5}}}))
        << "nodes compare in full, their date included";
}

TEST(ArtNetAutoFix, Summaries) {
    EXPECT_EQ((ArtNetAutoFix{ArtNetAutoFix::AdoptHost{"10.0.0.8"}}).summary(),
              "Point Art-Net output at 10.0.0.8");
    EXPECT_EQ((ArtNetAutoFix{ArtNetAutoFix::RemapUniverses{{5, 6}}}).summary(),
              "Send Art-Net 5, 6");
    // An empty list joins to nothing, so the summary ends right after the space. The health
    // details differ here: they print "none" for an empty list.
    EXPECT_EQ((ArtNetAutoFix{ArtNetAutoFix::RemapUniverses{{}}}).summary(), "Send Art-Net ");
}

} // namespace
} // namespace harlune
