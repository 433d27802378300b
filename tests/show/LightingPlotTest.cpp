// Lighting plot fitting, strobe peak, and the host's sampling of the script's fixtures.

#include "show/LightingPlot.h"
#include "show/EngineHostFixture.h"

#include <cmath>
#include <limits>

namespace harlune::test {
namespace {

// Colour and dimmer sit at a harmless 0.5 and strobe at 0, so only the position matters to the
// fitting tests.
FixtureSample sampleAt(double x, double y) {
    return FixtureSample{x, y, 0.5, 0.5, 0.5, 0.5, 0};
}

// An axis is stretched to 0..1 by its own minimum and maximum: on x, -2, 2 and 0 put the third
// lamp at 0.5, and on y, 0, 4 and 1 put it at 0.25. In the wide plot y spans just 0.2, so both
// lamps are centred at 0.5 instead of being pulled to opposite edges. A single lamp spans nothing
// and is centred on both axes.
TEST(LightingPlotFitting, SpreadsEachAxisThatSpansMoreThanHalfAUnit) {
    const LightingPlot wide = LightingPlot::fitting({sampleAt(0, 3), sampleAt(10, 3.2)});
    ASSERT_EQ(wide.lamps.size(), 2);
    EXPECT_EQ(wide.lamps[0].x, 0.0);
    EXPECT_EQ(wide.lamps[1].x, 1.0);
    EXPECT_EQ(wide.lamps[0].y, 0.5);
    EXPECT_EQ(wide.lamps[1].y, 0.5);

    const LightingPlot three =
        LightingPlot::fitting({sampleAt(-2, 0), sampleAt(2, 4), sampleAt(0, 1)});
    EXPECT_EQ(three.lamps[2].x, 0.5);
    EXPECT_EQ(three.lamps[2].y, 0.25);

    const LightingPlot single = LightingPlot::fitting({sampleAt(7, -3)});
    ASSERT_EQ(single.lamps.size(), 1);
    EXPECT_EQ(single.lamps[0].x, 0.5);
    EXPECT_EQ(single.lamps[0].y, 0.5);

    EXPECT_EQ(LightingPlot::fitting({}), LightingPlot{});
}

// NaN must become 0 explicitly, since it compares unequal even to itself and would pass through a
// simple range check. The position is 0.5 because the lamp is alone.
TEST(LightingPlotFitting, ClampsColourDimmerAndStrobe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LightingPlot plot =
        LightingPlot::fitting({FixtureSample{0, 0, 1.4, -0.1, nan, 1.0, 2.0}});
    EXPECT_EQ(plot.lamps[0], (PlotLamp{0.5, 0.5, 1, 0, 0, 1, 1}));
}

// A lamp counts when it is bright enough and its strobe is above 0.02. In the first case the
// stronger strobe of 0.5 is ignored because its dimmer is 0.005, leaving 0.3.
TEST(LightingPlotFitting, PeakStrobeCountsLitStrobingLamps) {
    struct Case {
        const char* name;
        QList<PlotLamp> lamps;
        double peak;
    };
    const Case cases[] = {
        {"a lamp too dark to see is left out",
         {PlotLamp{0, 0, 1, 1, 1, 0.005, 0.5}, PlotLamp{0, 0, 1, 1, 1, 0.5, 0.3}},
         0.3},
        {"a strobe of exactly 0.02 is not counted", {PlotLamp{0, 0, 1, 1, 1, 1, 0.02}}, 0.0},
        {"the largest strobe wins",
         {PlotLamp{0, 0, 1, 1, 1, 1, 0.4}, PlotLamp{0, 0, 1, 1, 1, 1, 0.9}},
         0.9},
        {"the empty plot has none", {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((LightingPlot{c.lamps}).peakStrobe(), c.peak);
    }
}

// The host's sampling: `count` fixtures "f0"… whose red component carries their index.
class LightingPlotSamplingTest : public EngineHostTest {
protected:
    // Loads a show with positions for the fixtures in `positioned` and a step result that
    // reports `count` fixtures, then steps once with refresh.
    QList<int> sampledIndices(int count, const QList<int>& positioned) {
        // The scripted response has to be in place before the step below asks for it. Dividing the
        // index by 1000 keeps red within 0..1, so clamping cannot alter it.
        load(QStringLiteral(R"(
            BridgeEngine.testing.respond('session.step', () => ({fixtures: Array.from(
                {length: %1}, (_, i) => ({id: 'f' + i, color: {r: i / 1000, g: 0, b: 0},
                                          dimmer: 510, strobe: 51}))}));
        )")
                 .arg(count));
        QJsonArray rows;
        for (int index : positioned) {
            // Only listed fixtures get a row; the others are still reported by the step, but
            // without a position.
            rows.append(fixtureRow(QStringLiteral("f%1").arg(index), index, 0));
        }
        loadShowWith(rows);
        host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
        QList<int> indices;
        for (const PlotLamp& lamp : host.lightingPlot().lamps) {
            // Rounding undoes the division by 1000 despite floating-point error, where a plain
            // cast could land one too low.
            indices.append(static_cast<int>(std::lround(lamp.red * 1000)));
        }
        return indices;
    }

    // The last value is included when the stride hits it: range(0, 26, 2) has 14 values.
    static QList<int> range(int first, int last, int stride = 1) {
        QList<int> values;
        for (int i = first; i <= last; i += stride) {
            values.append(i);
        }
        return values;
    }
};

// The expected lists fit a limit of 14 lamps and a stride of count / 14 rounded down, but at least
// 1. For 20 fixtures that is 1, so the tail is cut off; for 29 it is 2, and the 14th lamp is index
// 26.
TEST_F(LightingPlotSamplingTest, StridesOverLongFixtureLists) {
    struct Case {
        const char* name;
        int count;
        QList<int> positioned;
        QList<int> sampled;
    };
    const Case cases[] = {
        {"13 fixtures give 13 lamps", 13, range(0, 12), range(0, 12)},
        {"20 fixtures give the first 14", 20, range(0, 19), range(0, 13)},
        {"30 fixtures take every second", 30, range(0, 29), range(0, 26, 2)},
        {"29 fixtures stop before index 28", 29, range(0, 28), range(0, 26, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sampledIndices(c.count, c.positioned), c.sampled);
    }
}

// A skipped fixture does not use up one of the 14 places, but its neighbour does not replace it
// either.
TEST_F(LightingPlotSamplingTest, AFixtureWithoutAPositionIsSkippedWithinTheStride) {
    QList<int> withoutFour = range(0, 29);
    withoutFour.removeAll(4);
    // The walk goes on to index 6, not to index 5; with 30 fixtures index 28 makes up for it.
    QList<int> expected = range(0, 28, 2);
    expected.removeAll(4);
    EXPECT_EQ(sampledIndices(30, withoutFour), expected);
    // With 28 fixtures the stride leaves no spare candidate: 13 lamps.
    expected.removeAll(28);
    // The position list still holds f28 and f29, which the step no longer reports; a position
    // alone makes no lamp.
    EXPECT_EQ(sampledIndices(28, withoutFour), expected);
}

// The scripted dimmer 510 / 255 is 2 and clamps to 1, while the strobe 51 / 255 is 0.2. The helper
// is called here for its effect on the host, and its result is ignored.
TEST_F(LightingPlotSamplingTest, ScalesDimmerAndStrobeFrom255) {
    sampledIndices(1, {0});
    ASSERT_EQ(host.lightingPlot().lamps.size(), 1);
    EXPECT_EQ(host.lightingPlot().lamps[0].dimmer, 1.0);
    EXPECT_DOUBLE_EQ(host.lightingPlot().lamps[0].strobe, 0.2);
    EXPECT_DOUBLE_EQ(host.lightingPlot().peakStrobe(), 0.2);
}

// Covers both forms of nothing: an empty fixtures array, then a step result without that field. A
// positioned fixture is loaded each time, so the empty plot comes from the step result.
TEST_F(LightingPlotSamplingTest, NoFixturesGiveTheEmptyPlot) {
    EXPECT_TRUE(sampledIndices(0, {0}).isEmpty());
    load(QStringLiteral("BridgeEngine.testing.respond('session.step', () => ({}));"));
    loadShowWith(QJsonArray{fixtureRow(QStringLiteral("f0"), 0, 0)});
    host.step(QString::fromLatin1(kSilentFrame), 1.0 / 60, true);
    EXPECT_EQ(host.lightingPlot(), LightingPlot{});
}

} // namespace
} // namespace harlune::test
