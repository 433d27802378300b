// The desk laid over the engine's buffers: the clamps, the rounding, the blackout, the buffer
// lengths, and what is left untouched.

#include "model/DeskMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace harlune {
namespace {

using Bytes = std::vector<std::uint8_t>;

// NaN makes every ordered comparison false, so a clamp built from plain < and > can let it
// through. The cases below feed it in as level and as grand master and expect 0 for both.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An engine buffer whose channel i holds (i + 7) % 256, so untouched channels are recognisable.
Bytes engineBuffer(std::size_t length) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The offset keeps early channels away from zero: index 24 holds 31 and the first 0 comes
        // at index 249. In a 100-byte buffer, zero padding therefore cannot be mistaken for engine
        // data.
        bytes[i] = static_cast<std::uint8_t>((i + 7) % 256);
    }
    return bytes;
}

// Gives a live desk on universe 1; tests that need another universe or a desk that is not live
// change those fields afterwards. A braced list holds fader values, so liveDesk({1}) is one fader
// at full, not a count.
DeskState liveDesk(std::vector<double> levels, double grandMaster = 1.0, bool blackout = false) {
    return {true, 1, std::move(levels), grandMaster, blackout};
}

TEST(DeskMerge, ChannelValueClampsAndRoundsHalfAwayFromZero) {
    struct Case {
        const char* what;
        double level;
        double grandMaster;
        std::uint8_t expected;
    };
    // Each factor is limited to 0..1 before the multiplication. Level 0.5 with grand master 3.0
    // gives 0.5 * 1 * 255 = 127.5, so 128; limiting only the product would give 255. Level 0.498
    // gives 126.99, so 127, where cutting off the fraction would give 126.
    const Case cases[] = {
        {"half level: 127.5 rounds up", 0.5, 1.0, 128},
        {"half grand master: 127.5 rounds up", 1.0, 0.5, 128},
        {"full", 1.0, 1.0, 255},
        {"zero", 0.0, 1.0, 0},
        {"just below a half step", 0.498, 1.0, 127},
        {"level above 1 counts as 1", 1.7, 1.0, 255},
        {"negative level counts as 0", -0.2, 1.0, 0},
        {"NaN level counts as 0", kNaN, 1.0, 0},
        {"infinite level counts as 1", std::numeric_limits<double>::infinity(), 1.0, 255},
        {"grand master above 1 counts as 1", 0.5, 3.0, 128},
        {"negative grand master counts as 0", 1.0, -0.5, 0},
        {"NaN grand master counts as 0", 1.0, kNaN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DeskMerge::channelValue(c.level, c.grandMaster), c.expected);
    }
}

TEST(DeskMerge, LiveDeskOverwritesTheFirst24ChannelsOfItsUniverseOnly) {
    std::vector<double> levels(24);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // A ramp from 0 to 1 gives each fader its own output value even at half grand master, so a
        // shifted or swapped channel shows up.
        levels[i] = static_cast<double>(i) / 23.0;
    }
    const DmxBuffers engine = {{1, engineBuffer(512)}, {2, engineBuffer(512)}};

    const DmxBuffers merged = DeskMerge::merged(engine, liveDesk(levels, 0.5));

    ASSERT_EQ(merged.size(), 2u);
    const Bytes& desk = merged.at(1);
    ASSERT_EQ(desk.size(), 512u);
    for (std::size_t i = 0; i < 24; ++i) {
        // The expected bytes come from channelValue, whose own results are fixed by the test
        // above.
        EXPECT_EQ(desk[i], DeskMerge::channelValue(levels[i], 0.5)) << "channel " << i + 1;
    }
    EXPECT_EQ(Bytes(desk.begin() + 24, desk.end()),
              Bytes(engine.at(1).begin() + 24, engine.at(1).end()))
        << "channels 25 to 512 keep the engine's values";
    EXPECT_EQ(merged.at(2), engine.at(2)) << "other universes pass through";
}

TEST(DeskMerge, BufferLengthsAndMissingFaders) {
    struct Case {
        const char* what;
        DmxBuffers engine;
        std::vector<double> levels;
        Bytes expectedHead;       // channels 1 to 24
        std::size_t engineCopied; // channels 25 and up taken from the engine
    };
    const Bytes full24(24, 255);
    Bytes tenThenZero(24, 0);
    // A missing fader counts as 0 and does not uncover the engine: indexes 10 to 23 become 0
    // although the engine holds 17 to 30 there.
    std::fill_n(tenThenZero.begin(), 10, 255);
    const Case cases[] = {
        {"no engine buffer: made with zeros", {}, std::vector<double>(24, 1.0), full24, 0},
        {"short engine buffer padded to 512",
         {{1, engineBuffer(100)}},
         std::vector<double>(24, 1.0),
         full24,
         100},
        {"long engine buffer cut to 512",
         {{1, engineBuffer(600)}},
         std::vector<double>(24, 1.0),
         full24,
         512},
        {"ten faders: channels 11 to 24 become 0",
         {{1, engineBuffer(512)}},
         std::vector<double>(10, 1.0),
         tenThenZero,
         512},
        {"no faders at all", {{1, engineBuffer(512)}}, {}, Bytes(24, 0), 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DmxBuffers merged = DeskMerge::merged(c.engine, liveDesk(c.levels));
        const Bytes& desk = merged.at(1);
        ASSERT_EQ(desk.size(), 512u);
        EXPECT_EQ(Bytes(desk.begin(), desk.begin() + 24), c.expectedHead);
        // Stays empty when the engine has no universe 1. Such a case must set engineCopied to 0,
        // or the loop would read past the end.
        const Bytes engine = c.engine.contains(1) ? c.engine.at(1) : Bytes{};
        for (std::size_t i = 24; i < 512; ++i) {
            // engineCopied counts from the start of the buffer, not from channel 25. With 100,
            // indexes 24 to 99 keep the engine's bytes and 100 to 511 are padding zeros.
            const std::uint8_t expected = i < c.engineCopied ? engine[i] : 0;
            ASSERT_EQ(desk[i], expected) << "channel " << i + 1;
        }
    }
}

TEST(DeskMerge, BlackoutZeroesTheDeskChannelsButNotTheRest) {
    const DmxBuffers engine = {{1, engineBuffer(512)}};
    // Faders and grand master are all at full, so the zeros below can come only from the blackout.
    const DmxBuffers merged =
        DeskMerge::merged(engine, liveDesk(std::vector<double>(24, 1.0), 1.0, true));
    const Bytes& desk = merged.at(1);
    EXPECT_EQ(Bytes(desk.begin(), desk.begin() + 24), Bytes(24, 0));
    EXPECT_EQ(Bytes(desk.begin() + 24, desk.end()),
              Bytes(engine.at(1).begin() + 24, engine.at(1).end()));
}

TEST(DeskMerge, DeskNotLivePassesEveryBufferThroughWhateverItsLength) {
    // A live desk would bring universe 1 from 3 bytes to 512. Here the short, the overlong and the
    // empty buffer must all come back with their own lengths.
    const DmxBuffers engine = {{1, engineBuffer(3)}, {4, engineBuffer(700)}, {9, {}}};
    DeskState desk = liveDesk(std::vector<double>(24, 1.0));
    desk.live = false;
    EXPECT_EQ(DeskMerge::merged(engine, desk), engine);
}

TEST(DeskMerge, TheDeskUniverseIsAddedWhenTheEngineHasNone) {
    const DmxBuffers engine = {{1, engineBuffer(512)}};
    DeskState desk = liveDesk(std::vector<double>(24, 0.5));
    desk.universe = 3;
    const DmxBuffers merged = DeskMerge::merged(engine, desk);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged.at(1), engine.at(1));
    EXPECT_EQ(merged.at(3)[0], 128);
    EXPECT_EQ(merged.at(3)[24], 0);
}

TEST(DeskMerge, MergingIntoTheLastResultGivesWhatAFreshMergeGives) {
    DeskState notLive = liveDesk(std::vector<double>(24, 0.25));
    notLive.live = false;
    DeskState onThree = liveDesk(std::vector<double>(24, 0.5));
    onThree.universe = 3;
    const DeskState blackout = liveDesk(std::vector<double>(24, 1.0), 1.0, true);
    struct Step {
        const char* name;
        DmxBuffers engine;
        DeskState desk;
    };
    // One after the other into the same map, as the output loop merges tick after tick.
    const Step steps[] = {
        {"first tick, desk live", {{1, engineBuffer(512)}, {2, engineBuffer(512)}}, liveDesk({1})},
        {"same universes, new bytes",
         {{1, engineBuffer(100)}, {2, engineBuffer(20)}},
         liveDesk({0.5, 0.5})},
        {"the engine's desk buffer grows past 512", {{1, engineBuffer(700)}, {2, {}}}, blackout},
        {"the desk moves to a universe the engine lacks",
         {{1, engineBuffer(512)}, {2, {}}},
         onThree},
        {"the engine drops a universe", {{1, engineBuffer(512)}}, onThree},
        {"the desk leaves live mode", {{1, engineBuffer(3)}, {4, engineBuffer(600)}}, notLive},
        {"no buffers at all", {}, notLive},
        {"live again without engine buffers", {}, liveDesk({0.2})},
    };
    // Declared outside the loop so that the leftovers of one step reach the next; a new map per
    // step would test nothing beyond merged().
    DmxBuffers out;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        DeskMerge::mergeInto(out, step.engine, step.desk);
        // Comparing whole maps also catches a universe that should have been removed.
        EXPECT_EQ(out, DeskMerge::merged(step.engine, step.desk));
    }
}

TEST(DeskMerge, AssigningBuffersCopiesThemWhicheverUniversesEachSideHolds) {
    // The target carries over from row to row: first the same universes with shorter and longer
    // buffers, then one universe exchanged for another, one dropped, all dropped, and a new one
    // put into an empty map.
    const DmxBuffers sequence[] = {
        {{1, engineBuffer(4)}, {2, engineBuffer(8)}},
        {{1, engineBuffer(2)}, {2, engineBuffer(9)}},
        {{1, engineBuffer(2)}, {3, engineBuffer(9)}},
        {{1, engineBuffer(2)}},
        {},
        {{5, engineBuffer(512)}},
    };
    DmxBuffers to;
    for (const DmxBuffers& from : sequence) {
        DeskMerge::assignBuffers(to, from);
        EXPECT_EQ(to, from);
    }
}

} // namespace
} // namespace harlune
