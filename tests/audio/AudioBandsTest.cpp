/*
 * Checks how band levels become a low-band share and how microphone levels are kept as short
 * histories. The first part gives decibel triples to a static function, which raises them to a
 * -120 dB floor, converts them to linear amplitudes and divides the low one by their sum. The
 * second part pushes levels one after another into a series, where a stored value can depend on
 * the one before it, so the order of pushes matters.
 */
#include "audio/AudioBands.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(BandDecibelLevels, RestingValueIsTheFloorWithNoDominanceOrOnset) {
    const BandDecibelLevels resting;
    EXPECT_EQ(resting.low, -120.0);
    EXPECT_EQ(resting.mid, -120.0);
    EXPECT_EQ(resting.high, -120.0);
    EXPECT_EQ(resting.all, -120.0);
    EXPECT_EQ(resting.lowDominance, 0.0);
    EXPECT_EQ(resting.onset, 0.0);
}

TEST(BandDecibelLevels, LowDominanceIsTheLowShareOfLinearAmplitudes) {
    struct Case {
        const char* name;
        double low, mid, high;
        double expected;
        double tolerance;
    };
    // At -10, -16 and -120 dB the amplitudes are about 0.31623, 0.15849 and 0.000001, so the low
    // share is 0.31623 / 0.47472 = 0.66614. Three equal levels give a third, except when nothing
    // rises above the floor: then the result must be exactly 0, hence the zero tolerance in those
    // rows.
    const Case cases[] = {
        {"three equal levels", -30, -30, -30, 1.0 / 3.0, 1e-12},
        {"low loudest, 20 dB over mid, high on the floor", 0, -20, -120, 0.90909, 1e-5},
        {"low 6 dB over mid", -10, -16, -120, 0.66614, 1e-5},
        {"low on the floor under two loud bands", -120, 0, 0, 0.0000005, 1e-7},
        {"NaN counts as -120", nan, -20, -20, 0.000005, 1e-7},
        {"+infinity counts as -120", inf, -20, -20, 0.000005, 1e-7},
        {"-infinity counts as -120", -inf, -20, -20, 0.000005, 1e-7},
        {"levels below -120 are raised to it", -500, -20, -20, 0.000005, 1e-7},
        {"all three on the floor", -120, -120, -120, 0.0, 0.0},
        {"all three below the floor", -200, -300, -150, 0.0, 0.0},
        {"all three not finite", nan, inf, -inf, 0.0, 0.0},
        {"only low above the floor", -119, -120, -120,
         1.0 / (1.0 + 2.0 * std::pow(10.0, -1.0 / 20)), 1e-12},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(BandDecibelLevels::lowDominanceFromBandDecibels(c.low, c.mid, c.high),
                    c.expected, c.tolerance)
            << c.name;
    }
}

TEST(MicBandTrace, AttacksAtOnceAndReleasesByThirtyFivePercent) {
    struct Case {
        const char* name;
        std::vector<double> pushes;
        std::vector<double> stored;
    };
    // Going from 0.8 to 0.2 stores 0.8 + (0.2 - 0.8) * 0.35 = 0.59. NaN is turned into 0 before
    // this step, so after 1 it stores 0.65, just as a real 0 does.
    const Case cases[] = {
        {"a fall releases 35 % of the way", {0.8, 0.2}, {0.8, 0.59}},
        {"a rise is taken at once", {0.2, 0.8}, {0.2, 0.8}},
        {"above 1 is clamped", {1.5}, {1.0}},
        {"below 0 is clamped", {-0.2}, {0.0}},
        {"0 after 1 falls to 0.65", {1.0, 0.0}, {1.0, 0.65}},
        {"NaN counts as 0", {nan}, {0.0}},
        {"NaN after 1 releases towards 0", {1.0, nan}, {1.0, 0.65}},
        {"+infinity is clamped to 1", {inf}, {1.0}},
    };
    for (const auto& c : cases) {
        std::vector<double> series;
        for (const double level : c.pushes) {
            MicBandTrace::push(series, level);
        }
        ASSERT_EQ(series.size(), c.stored.size()) << c.name;
        for (std::size_t i = 0; i < series.size(); ++i) {
            EXPECT_NEAR(series[i], c.stored[i], 1e-12) << c.name << ", value " << i;
        }
    }
}

TEST(MicBandTrace, KeepsTheNewest160Values) {
    std::vector<double> series;
    // The values rise, so the release smoothing alters none of them and the series holds 0.000 to
    // 0.159. One more push then drops the oldest, which leaves 0.001 in front.
    for (int i = 0; i < 160; ++i) {
        MicBandTrace::push(series, i / 1000.0);
    }
    ASSERT_EQ(series.size(), 160u);
    EXPECT_EQ(series.front(), 0.0);
    MicBandTrace::push(series, 0.5);
    ASSERT_EQ(series.size(), 160u);
    EXPECT_EQ(series.front(), 0.001);
    EXPECT_EQ(series.back(), 0.5);
}

TEST(MicBandTrace, PushesEachBandIntoItsOwnSeriesButNotAll) {
    MicBandTrace trace;
    trace.push(MicBands{0.1, 0.5, 0.9, 0.7});
    // Low rises and is stored as given, mid falls from 0.5 to 0.36, and high repeats unchanged.
    trace.push(MicBands{0.3, 0.1, 0.9, 0.0});
    EXPECT_EQ(trace.low, (std::vector<double>{0.1, 0.3}));
    ASSERT_EQ(trace.mid.size(), 2u);
    EXPECT_NEAR(trace.mid[1], 0.5 + (0.1 - 0.5) * 0.35, 1e-12);
    EXPECT_EQ(trace.high, (std::vector<double>{0.9, 0.9}));
}

} // namespace
} // namespace harlune
