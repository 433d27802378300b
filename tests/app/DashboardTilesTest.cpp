// The dashboard's tiles on their own: the microphone tile's texts, beat flash and sparklines,
// the mode tile's label tint, groups and enabling rules, the colour tile's gradient rules and
// controls, the capsule colours, and the drop tile's faces. Virtual time for every timed change.

#include "app/CapsuleButton.h"
#include "app/CapsuleMenu.h"
#include "app/ColorSchemeTile.h"
#include "app/DropHoldTile.h"
#include "app/EaseOutTransition.h"
#include "app/LightingModeTile.h"
#include "app/MicSparklineBackground.h"
#include "app/MicTile.h"
#include "app/ThemeGradientBackground.h"
#include "support/PixelProbe.h"
#include "support/VirtualScheduler.h"
#include "ui/PlatformColors.h"
#include "ui/TileChrome.h"
#include "ui/TilePalette.h"
#include "ui/VerticalModeSlider.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPainter>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace harlune {
namespace {

// A NaN compares false with everything, itself included, so a plain range test such as bpm <= 0
// lets it through. The cases below feed it in as tempo, confidence, drop, series value and colour
// component to prove that each is caught on its own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// bpmText ignores the confidence, while numberText also needs it to be at least 0.5. That is why a
// tempo of 120 at 0.49 is spoken as "120" but shown as a dash.
TEST(MicTileTexts, TempoNumberAndSentence) {
    struct Case {
        const char* name;
        double bpm;
        double confidence;
        const char* spoken;
        const char* shown;
    };
    // The last two rows bracket the integer conversion. A signed 64-bit integer ends near 9.22e18,
    // so 9.0e18 still fits and prints in full, while 1e300 and infinity must be turned away before
    // they are converted, because converting an out-of-range double is undefined in C++.
    const Case cases[] = {
        {"no tempo", 0, 1, "—", "—"},
        {"negative", -12, 1, "—", "—"},
        {"not a number", nan, 1, "—", "—"},
        {"halves away from zero", 127.5, 0.9, "128", "128"},
        {"below the half", 120.49, 0.9, "120", "120"},
        {"confidence below 0.5", 120, 0.49, "120", "—"},
        {"confidence exactly 0.5", 120, 0.5, "120", "120"},
        {"confidence not a number", 120, nan, "120", "—"},
        {"infinite", inf, 1, "—", "—"},
        {"beyond a 64-bit integer", 1e300, 1, "—", "—"},
        {"just inside", 9.0e18, 1, "9000000000000000000", "9000000000000000000"},
    };
    // The case name is streamed into each failure, since the line number alone would not tell
    // which row failed.
    for (const Case& c : cases) {
        const BeatReadout beat{.bpm = c.bpm, .confidence = c.confidence};
        EXPECT_EQ(MicTile::bpmText(beat), QString::fromUtf8(c.spoken)) << c.name;
        EXPECT_EQ(MicTile::numberText(beat), QString::fromUtf8(c.shown)) << c.name;
    }
    // The sentence is built from the source name, the tempo, "Drop." when there is one, the
    // listening state and the action. A drop value of 0.2 already counts, while 0 and NaN leave
    // that word out.
    const BeatReadout drop{.bpm = 128, .confidence = 1, .drop = 0.2};
    EXPECT_EQ(MicTile::accessibleSentence("Microphone", drop, true),
              "Microphone. 128. Drop. Listening. Open audio input.");
    const BeatReadout quiet{.bpm = 0, .drop = 0};
    EXPECT_EQ(MicTile::accessibleSentence("DJM", quiet, false), "DJM. —. Idle. Open audio input.");
    EXPECT_FALSE(MicTile::dropDetected({.drop = nan}));
}

TEST(MicTileFlash, NewestBeatFadesBackAfterItsHold) {
    // The scheduler is declared before the tile so that it is destroyed after it; the tile is
    // handed a reference to it.
    test::VirtualScheduler scheduler;
    MicTile tile(scheduler, 168);
    // The tile has to be on screen for this test, because flashes are suppressed while it is out
    // of sight, as the last part shows.
    tile.show();
    tile.setBeat({.bpm = 120, .beatCount = 7, .confidence = 1});
    EXPECT_FALSE(tile.isLit()) << "the first count shown never flashes";

    tile.setBeat({.bpm = 120, .beatCount = 8, .confidence = 1});
    EXPECT_TRUE(tile.isLit());
    // Each flash takes a new generation number, and a pending wait acts only if its own number is
    // still the newest. This is what lets flashes overlap without cancelling their timers.
    EXPECT_EQ(tile.flashGeneration(), 1);
    scheduler.advance(0.1);
    // A second beat 0.1 s later: the first wait finds a newer flash and does nothing.
    tile.setBeat({.bpm = 120, .beatCount = 9, .confidence = 1});
    scheduler.advance(0.1);
    EXPECT_TRUE(tile.isLit()) << "0.2 s after the first, 0.1 s after the second";
    // The clock now stands at 0.27 s. The second flash began at 0.1 s and is held for 0.16 s, so
    // its fade began at 0.26 s: the tile is no longer lit, but its flash share has not yet reached
    // 0.
    scheduler.advance(0.07);
    EXPECT_FALSE(tile.isLit()) << "0.16 s after the newest the fade begins";
    EXPECT_GT(tile.flashShare(), 0.0);
    // A whole fade length is added to the 0.01 s already spent fading, so the end is passed with
    // certainty and the share must be exactly 0.
    scheduler.advance(MicTile::flashFadeSeconds);
    EXPECT_DOUBLE_EQ(tile.flashShare(), 0.0);

    // The count now runs 9, 0, 3. The 0 leaves the tile unlit, and the 3 lights it although it is
    // lower than the earlier 9, so a flash does not depend on passing the highest count seen.
    tile.setBeat({.bpm = 120, .beatCount = 0, .confidence = 1});
    EXPECT_FALSE(tile.isLit()) << "a count of 0 does not flash";
    tile.setBeat({.bpm = 120, .beatCount = 3, .confidence = 1});
    EXPECT_TRUE(tile.isLit()) << "a fall to a positive count does";
    // This lets the 0.16 s hold run out. Otherwise the tile would still be lit from the count of
    // 3, and the assertion after the next beat would prove nothing.
    scheduler.advance(1.0);

    // Out of sight (a minimised window) a flash under way ends and no new one starts, while
    // the tile still takes the values.
    tile.setBeat({.bpm = 120, .beatCount = 4, .confidence = 1});
    ASSERT_TRUE(tile.isLit());
    tile.showMinimized();
    // The change of window state may arrive as a queued event, so the queue is drained before the
    // tile is checked. The same is needed after showNormal.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tile.isLit());
    EXPECT_DOUBLE_EQ(tile.flashShare(), 0.0);
    tile.setBeat({.bpm = 121, .beatCount = 5, .confidence = 1});
    EXPECT_FALSE(tile.isLit());
    // The count of 5 is stored even though it could not flash. The later 6 is then an ordinary
    // next beat, not a catch-up for what was missed while minimised.
    EXPECT_EQ(tile.beat().beatCount, 5);
    tile.showNormal();
    QCoreApplication::processEvents();
    tile.setBeat({.bpm = 121, .beatCount = 6, .confidence = 1});
    EXPECT_TRUE(tile.isLit()) << "seen again, it flashes";
}

TEST(MicSparkline, PathsAndPoints) {
    using namespace MicSparklineBackground;
    // A single point has no segment to draw and gives an empty path. Two points give a move and a
    // straight line, with no curve handles.
    const std::vector<QPointF> one{{0, 5}};
    EXPECT_TRUE(smoothPath(one, 10).isEmpty());
    const std::vector<QPointF> two{{0, 5}, {10, 2}};
    const QPainterPath line = smoothPath(two, 10);
    ASSERT_EQ(line.elementCount(), 2);
    EXPECT_TRUE(line.elementAt(1).isLineTo());
    // A spike: the handles would overshoot the top; they are held at 0.
    const std::vector<QPointF> spike{{0, 100}, {10, 0}, {20, 100}, {30, 0}};
    const QPainterPath curve = smoothPath(spike, 100);
    // Four points make three cubic segments. QPainterPath stores each cubic as three elements, two
    // handles and an end point, after the one opening move: 1 + 3 · 3 = 10.
    ASSERT_EQ(curve.elementCount(), 1 + 3 * 3);
    // The loop visits the handles as well as the end points. A cubic stays within the hull of its
    // four control points, so holding them all within 0 to 100 keeps the whole curve inside the
    // tile.
    for (int i = 0; i < curve.elementCount(); ++i) {
        EXPECT_GE(curve.elementAt(i).y, 0.0) << i;
        EXPECT_LE(curve.elementAt(i).y, 100.0) << i;
    }

    // Values are held to 0…1 and NaN counts as 0. With a height of 100, y is 100 − 70 · value, so
    // 0.5 stands at 65 and 2, held to 1, at 30. The four points are spread over the width in three
    // steps of 100.
    const std::vector<double> values{-1, nan, 0.5, 2};
    const std::vector<QPointF> points = seriesPoints(values, QSizeF(300, 100));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], QPointF(0, 100));
    EXPECT_EQ(points[1], QPointF(100, 100));
    EXPECT_EQ(points[2], QPointF(200, 65));
    EXPECT_EQ(points[3], QPointF(300, 30)) << "a value of 1 or more stands at 70 %";
    // One value gives no points at all, since spacing by width / (count − 1) would divide by zero.
    EXPECT_TRUE(seriesPoints(std::vector<double>{0.4}, QSizeF(300, 100)).empty());
}

TEST(MicSparkline, ThreeRampsDrawTheirColoursWhereTheyStand) {
    MicBandTrace trace;
    // The index is divided by 159, not 160, so that the last of the 160 values reaches the full
    // 1.0, 0.6 or 0.3 at the right edge.
    for (int i = 0; i < 160; ++i) {
        trace.low.push_back(i / 159.0);
        trace.mid.push_back(0.6 * i / 159.0);
        trace.high.push_back(0.3 * i / 159.0);
    }
    const QSize size(300, 168);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is kept and probed, so that all
        // drawing has been finished on it.
        QPainter painter(&image);
        MicSparklineBackground::paint(painter, trace, QSizeF(size));
    }
    test::keepShot(image, "sparkline-ramps");
    // Collinear points give straight lines: at x the ramp a·x/W stands at H − 0.7·H·a·x/W.
    const int x = 225;
    struct Line {
        double slope;
        int channel; // 0 red, 1 green, 2 blue
    };
    for (const Line line : {Line{1.0, 0}, Line{0.6, 1}, Line{0.3, 2}}) {
        // At x = 225 the ramps have run three quarters of the way. The low line stands at 168 −
        // 117.6 · 0.75 = 79.8, probed at row 80, the mid line at row 115 and the high line at row
        // 142, far enough apart not to be mistaken for each other.
        const int y = int(std::lround(168 - 0.7 * 168 * line.slope * x / 300.0));
        const QColor pixel = image.pixelColor(x, y);
        const int channels[] = {pixel.red(), pixel.green(), pixel.blue()};
        for (int other = 0; other < 3; ++other) {
            if (other != line.channel) {
                // Only the order of the channels is compared, not an exact shade, because the
                // stroke's edge pixels blend with the white canvas.
                EXPECT_GT(channels[line.channel], channels[other])
                    << "slope " << line.slope << " at y " << y;
            }
        }
    }
    // Above every line the canvas is untouched.
    EXPECT_TRUE(test::pixelNear(image, x, 20, Qt::white, 0));
}

// Id and key are given the same text, so a selection naming "b" finds its mode whichever of the
// two is compared.
LightingModeOption option(const QString& id, const QString& label, const QString& category,
                          std::int64_t orderIndex) {
    return {.id = id,
            .key = id,
            .label = label,
            .category = category,
            .orderIndex = orderIndex,
            .shared = false};
}

TEST(LightingModeTileRules, LabelTintGroupsAndSliderChoice) {
    const QList<LightingModeOption> energy = {
        option("a", "A", "general", 0), option("b", "B", "general", 1),
        option("c", "C", "general", 2), option("d", "D", "general", 3)};
    // This selection lies midway between modes 1 and 2, at position 1.5. Labels 1 and 2 are both
    // half a step away and take two thirds of the tint (0.6588, 0.3333, 0.9687). From white, red
    // becomes 1 − 2/3 · 0.3412 = 0.7725; from black, 2/3 · 0.6588 = 0.4392. Alpha goes two thirds
    // of the way from 0.8 to 1, which is 0.9333.
    const LightingModeSelection half{"b", QStringLiteral("c"), 0.5};
    const QColor dark = LightingModeTile::labelColor(1, half, energy, true);
    EXPECT_NEAR(dark.redF(), 0.7725, 1e-3);
    EXPECT_NEAR(dark.greenF(), 0.5556, 1e-3);
    EXPECT_NEAR(dark.blueF(), 0.9791, 1e-3);
    EXPECT_NEAR(dark.alphaF(), 0.9333, 1e-3);
    const QColor light = LightingModeTile::labelColor(2, half, energy, false);
    EXPECT_NEAR(light.redF(), 0.4392, 1e-3);
    EXPECT_NEAR(light.greenF(), 0.2222, 1e-3);
    EXPECT_NEAR(light.blueF(), 0.6458, 1e-3);
    // Label 0 is 1.5 steps away and gets no tint, so it keeps the plain colour: white at 0.8 in
    // dark appearance, black at 0.8 in light.
    const QColor outer = LightingModeTile::labelColor(0, half, energy, true);
    EXPECT_EQ(outer, QColor::fromRgbF(1, 1, 1, 0.8f));
    // A selection that is not an energy mode tints nothing.
    EXPECT_EQ(LightingModeTile::labelColor(0, {"blackout", std::nullopt, 0}, energy, false),
              QColor::fromRgbF(0, 0, 0, 0.8f));
    // One energy mode is fully tinted when chosen.
    EXPECT_NEAR(
        LightingModeTile::labelColor(0, {"a", std::nullopt, 0}, energy.mid(0, 1), true).alphaF(),
        1.0, 1e-6);

    // The utility mode is listed first on purpose, yet its group must come after "Show": group
    // order does not follow the input. The "misc" mode has no group and is left out. Within
    // "show", the sort must be stable for s2 to stay ahead of s1.
    const QList<LightingModeOption> modes = {
        option("u", "U", "utility", 0),       option("s2", "S2", "show", 5),
        option("s1", "S1", "show", 5),        option("s0", "S0", "show", 1),
        option("G", "Capital", "General", 0), option("x", "Other", "misc", 0)};
    const auto groups = LightingModeTile::groupedModes(modes);
    ASSERT_EQ(groups.size(), 2u) << "no General group: only a capital G";
    EXPECT_EQ(groups[0].label, "Show");
    QStringList show;
    for (const auto& mode : groups[0].modes) {
        show.append(mode.id);
    }
    EXPECT_EQ(show, (QStringList{"s0", "s2", "s1"})) << "equal order indices keep their order";
    EXPECT_EQ(groups[1].category, "utility");

    // The slider needs both the exact tab name, case included, and at least one energy mode;
    // otherwise the list is shown.
    EXPECT_TRUE(LightingModeTile::showsSlider("Slider", energy));
    EXPECT_FALSE(LightingModeTile::showsSlider("Slider", {}));
    EXPECT_FALSE(LightingModeTile::showsSlider("slider", energy));
}

TEST(LightingModeTileRules, EnablingFollowsUpdatingShiftingAndModes) {
    LightingModeTile::Actions actions;
    int choices = 0;
    actions.onSelect = [&](const LightingModeSelection&) { ++choices; };
    LightingModeTile tile(actions);
    tile.resize(240, 338);
    EXPECT_FALSE(tile.shiftButton()->isEnabled()) << "no modes";
    EXPECT_FALSE(tile.interpretationButton()->isEnabled());
    EXPECT_FALSE(tile.isShowingSlider()) << "no energy modes: the list";
    EXPECT_TRUE(tile.groupHeaders().isEmpty());

    QList<LightingModeOption> modes;
    for (const char* key : {"twinkle", "chill", "party", "stroby"}) {
        modes.append({.id = key, .key = key, .label = key, .category = "general", .shared = true});
    }
    tile.setModes(modes);
    tile.setSelection({"chill", std::nullopt, 0});
    struct Case {
        const char* name;
        bool updating;
        bool shifting;
        bool slider, modeButtons, shift, interpretation;
    };
    // Updating locks everything that changes the mode, while a shift under way locks only the
    // shift button. The interpretation button and the tabs stay usable in all three states.
    const Case cases[] = {
        {"idle", false, false, true, true, true, true},
        {"shifting", false, true, true, true, false, true},
        {"updating", true, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        // Both flags are set in each round, so no row inherits a state from the one before.
        tile.setIsUpdating(c.updating);
        tile.setIsShifting(c.shifting);
        EXPECT_EQ(tile.slider()->isEnabled(), c.slider) << c.name;
        EXPECT_EQ(tile.modeButtons()[0]->isEnabled(), c.modeButtons) << c.name;
        EXPECT_EQ(tile.shiftButton()->isEnabled(), c.shift) << c.name;
        EXPECT_EQ(tile.interpretationButton()->isEnabled(), c.interpretation) << c.name;
        EXPECT_TRUE(tile.tabButtons()[1]->isEnabled()) << c.name;
    }
    // A single energy mode: the slider over 0…1, disabled.
    tile.setIsUpdating(false);
    // Updating has just been switched off and the last row left shifting off too, so the single
    // mode is the only reason left for the slider to be disabled.
    tile.setModes(modes.mid(0, 1));
    EXPECT_TRUE(tile.isShowingSlider());
    EXPECT_EQ(tile.slider()->maximum(), 1.0);
    EXPECT_FALSE(tile.slider()->isEnabled());
    // An unknown tab shows the list with neither tab marked.
    tile.setSelectedTab("Other");
    EXPECT_FALSE(tile.isShowingSlider());
    // The chosen tab is marked through its accessible description, so two empty descriptions mean
    // that neither tab claims to be selected.
    EXPECT_TRUE(tile.tabButtons()[0]->accessibleDescription().isEmpty());
    EXPECT_TRUE(tile.tabButtons()[1]->accessibleDescription().isEmpty());
    EXPECT_EQ(choices, 0) << "setting inputs is never a choice";
}

TEST(ThemeGradient, ColourRules) {
    using G = ThemeGradientBackground;
    // These two blues are the fallback whenever there is no colour to draw. A single colour is
    // doubled instead, so that a gradient has at least two stops.
    const QList<QColor> blues{srgb(0.18, 0.51, 0.97), srgb(0.11, 0.30, 0.85)};
    EXPECT_EQ(G::gradientColors({}), blues);
    EXPECT_EQ(G::gradientColors({{0.5, 0.5, 0.5}}),
              (QList<QColor>{srgb(0.5, 0.5, 0.5), srgb(0.5, 0.5, 0.5)}));
    const QList<QColor> wide = G::gradientColors({{1.5, -0.2, 0.3}, {0, 0, 0}, {1, 1, 1}});
    ASSERT_EQ(wide.size(), 3);
    // QColor can hold values outside 0…1 only in its extended RGB form, which stores
    // half-precision floats, hence the tolerance. NaN is the exception to passing through: it
    // becomes 0.
    EXPECT_NEAR(wide[0].redF(), 1.5, 1e-3) << "components pass unclamped";
    EXPECT_NEAR(wide[0].greenF(), -0.2, 1e-3);
    EXPECT_FLOAT_EQ(G::gradientColors({{nan, 0.5, 0.5}})[0].redF(), 0.0f);

    // Live colours come first, then the rainbow, which replaces the two colours this theme carries
    // itself. A theme without colours and no theme at all both end at the blues.
    ThemeOption rainbow{"Rainbow", {{1, 0, 0}, {0, 0, 1}}, {}, true, true};
    ThemeOption empty{"Empty", {}, {}, false, false};
    EXPECT_EQ(G::paletteGradient(rainbow, {}), G::rainbow());
    EXPECT_EQ(G::rainbow().size(), 6);
    EXPECT_EQ(G::paletteGradient(rainbow, {{0, 1, 0}}),
              (QList<QColor>{srgb(0, 1, 0), srgb(0, 1, 0)}))
        << "live colours win over the rainbow";
    EXPECT_EQ(G::paletteGradient(empty, {}), blues);
    EXPECT_EQ(G::paletteGradient(std::nullopt, {}), blues);
    // The light colour is the first argument and the dark one the second. The look test further
    // down works out its expected pixels from these same four alphas, so the two must change
    // together.
    EXPECT_EQ(G::scrimTop(), DynamicColor::dynamic(grey(0, 0.22), grey(0, 0.58)));
    EXPECT_EQ(G::scrimBottom(), DynamicColor::dynamic(grey(0, 0.32), grey(0, 0.68)));
}

TEST(ColorSchemeTileControls, SelectionMenuAndDisabling) {
    test::VirtualScheduler scheduler;
    QStringList picked;
    int shifts = 0;
    // The tile only reports through these two callbacks. Counting them shows that a pick or a
    // click gets out, while the tile's own state waits for its setters.
    ColorSchemeTile tile(
        scheduler, [&](const QString& name) { picked.append(name); }, [&] { ++shifts; });
    tile.resize(260, 156);
    EXPECT_EQ(tile.themeMenu()->value(), "—");
    EXPECT_TRUE(tile.themeMenu()->accessibleDescription().isEmpty());
    EXPECT_FALSE(tile.themeMenu()->isEnabled());
    EXPECT_FALSE(tile.shiftButton()->isEnabled());

    // Themes are found by name alone, and these two share one but differ in colour, so comparing
    // the result with the first tells which was taken.
    const ThemeOption first{"Dup", {{1, 0, 0}}, {}, false, false};
    const ThemeOption second{"Dup", {{0, 1, 0}}, {}, false, false};
    const ThemeOption ocean{"Ocean", {{0, 0, 1}, {0, 0, 0.5}}, {}, false, false};
    tile.setThemes({first, second, ocean});
    tile.setSelectedThemeName("Missing");
    EXPECT_EQ(tile.selectedTheme(), first) << "no match: the first theme";
    tile.setSelectedThemeName("Dup");
    EXPECT_EQ(tile.selectedTheme(), first) << "two of one name: the first";
    EXPECT_EQ(tile.themeMenu()->value(), "Dup");
    EXPECT_EQ(tile.themeMenu()->accessibleDescription(), "Dup");
    EXPECT_TRUE(tile.themeMenu()->isEnabled());

    const QList<QAction*> entries = tile.themeMenu()->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0]->isChecked());
    // A check mark set by comparing names would tick both "Dup" entries. Only the one that is
    // really selected may carry it.
    EXPECT_FALSE(entries[1]->isChecked());
    entries[2]->trigger();
    EXPECT_EQ(picked, QStringList{"Ocean"}) << "a pick only reports the name";
    EXPECT_EQ(tile.themeMenu()->value(), "Dup") << "the owner decides";
    // QAbstractButton::click does nothing on a disabled button, so this has to come before
    // updating is switched on.
    tile.shiftButton()->click();
    EXPECT_EQ(shifts, 1);

    tile.setIsUpdating(true);
    EXPECT_FALSE(tile.themeMenu()->isEnabled());
    EXPECT_FALSE(tile.shiftButton()->isEnabled());
    tile.setLiveScheme({{0.2, 0.7, 0.4}});
    EXPECT_EQ(tile.background()->stops().front(), srgb(0.2, 0.7, 0.4))
        << "the gradient follows the live colours while updating";
}

TEST(ColorSchemeTileLook, FlatFaceScrimAndWhiteCapsules) {
    test::VirtualScheduler scheduler;
    ColorSchemeTile tile(scheduler, {}, {});
    tile.setThemes({{"Ocean", {{0, 0, 1}}, {}, false, false}});
    tile.setSelectedThemeName("Ocean");
    // One live colour is doubled into two equal stops, which makes the gradient flat. What still
    // varies over the face is the scrim, so its alpha can be checked by itself.
    tile.setLiveScheme({{0.2, 0.7, 0.4}});
    for (const test::Appearance& appearance : test::appearances) {
        const QImage image = test::render(tile, QSize(260, 156), appearance.dark, Qt::black);
        test::keepShot(image, QStringLiteral("color-tile-flat-") + appearance.name);
        // Flat across each row; the scrim darkens it downwards.
        const int y = 110;
        // The image is 156 rows high, so the last row is 155 and row 110 lies at 0.71 of the way
        // down. The scrim's alpha there is about 0.29 in light and 0.65 in dark appearance. Both
        // probes share the row, so a sideways gradient would make one of them fail.
        const double share = double(y) / 155.0;
        const double alpha = appearance.dark ? 0.58 + 0.10 * share : 0.22 + 0.10 * share;
        const QColor expected = test::over(grey(0, alpha), srgb(0.2, 0.7, 0.4));
        EXPECT_TRUE(test::pixelNear(image, 60, y, expected)) << appearance.name;
        EXPECT_TRUE(test::pixelNear(image, 240, y, expected)) << appearance.name;
    }
    // With the first argument true the capsule is white on a dark material even in light
    // appearance, which the second argument selects. With it false, the colours come from the
    // palette and follow the appearance.
    EXPECT_EQ(CapsuleStyle::tint(true, false), QColor(Qt::white));
    EXPECT_EQ(CapsuleStyle::border(true, false), grey(1, 0.16));
    EXPECT_TRUE(CapsuleStyle::materialIsDark(true, false));
    EXPECT_EQ(CapsuleStyle::tint(false, true), TilePalette::ink().dark);
    EXPECT_EQ(CapsuleStyle::border(false, false), TilePalette::border().light);
    EXPECT_EQ(shiftCapsuleLabel(11).text, "Shift");
    EXPECT_EQ(shiftCapsuleLabel(12).size, 12);
}

TEST(DropHoldTileLook, FacesByState) {
    test::VirtualScheduler scheduler;
    int presses = 0;
    DropHoldTile tile(scheduler, [&] { ++presses; }, {}, {});
    struct Case {
        const char* name;
        bool held, detected;
        const char* label;
        double opacity;
    };
    // Being held wins over being detected in the label, while both give the same strong face of
    // 0.92, so the two together do not add up to more.
    const Case cases[] = {
        {"idle", false, false, "Hold to force drop", 0.18},
        {"detected", false, true, "Drop detected", 0.92},
        {"held", true, false, "Drop held", 0.92},
        {"held and detected", true, true, "Drop held", 0.92},
    };
    for (const test::Appearance& appearance : test::appearances) {
        for (const Case& c : cases) {
            tile.setIsHeld(c.held);
            tile.setIsDetected(c.detected);
            EXPECT_EQ(tile.accessibleName(), c.label) << c.name;
            // The tile has not been shown, so a new state takes effect at once. The opacity can be
            // checked exactly without advancing the clock, and the picture rendered next shows the
            // final face.
            EXPECT_DOUBLE_EQ(tile.shownFaceOpacity(), c.opacity) << c.name << ": hidden, no ease";
            const QImage image = test::render(tile, QSize(240, 168), appearance.dark, Qt::black);
            test::keepShot(image, QStringLiteral("drop-tile-%1-%2").arg(c.name, appearance.name));
            // Clear of the text and the button, after scaling the face sits well inside.
            const QColor chrome =
                test::over(withOpacity(TilePalette::surface().resolve(appearance.dark), 0.72),
                           test::over(PlatformColors::ultraThinMaterial().resolve(appearance.dark),
                                      Qt::black));
            const QColor face = test::over(
                withOpacity(TilePalette::coral().resolve(appearance.dark), c.opacity), chrome);
            EXPECT_TRUE(test::pixelNear(image, 40, 30, face)) << c.name << appearance.name;
        }
    }
    // Setting the held or detected state from outside must not count as a press, or an owner that
    // answers presses by setting the state would trigger itself.
    EXPECT_EQ(presses, 0);
}

TEST(EaseOut, CurveAndTransition) {
    EXPECT_DOUBLE_EQ(EaseOutTransition::easeOut(0), 0);
    EXPECT_DOUBLE_EQ(EaseOutTransition::easeOut(1), 1);
    EXPECT_GT(EaseOutTransition::easeOut(0.5), 0.5) << "fast first, slow last";
    test::VirtualScheduler scheduler;
    int repaints = 0;
    EaseOutTransition fade(scheduler, 0.2, 0, [&] { ++repaints; });
    // The second argument asks for an animated change. Halfway through the 0.2 s the value must
    // already be past 0.5, which a linear fade would not be.
    fade.setTarget(1, true);
    EXPECT_TRUE(fade.isRunning());
    scheduler.advance(0.1);
    EXPECT_GT(fade.value(), 0.5);
    EXPECT_LT(fade.value(), 1.0);
    // This takes the clock to 0.3 s, beyond the end, to show that the value stops at exactly 1 and
    // the transition no longer runs.
    scheduler.advance(0.2);
    EXPECT_FALSE(fade.isRunning());
    EXPECT_DOUBLE_EQ(fade.value(), 1);
    // A loose lower bound proves that the fade repaints along the way and not just at its ends,
    // without fixing the tick rate.
    EXPECT_GT(repaints, 5);
    // Without animation the value jumps: the clock is not advanced before the check, so an eased
    // change would still be near 1.
    fade.setTarget(0, false);
    EXPECT_DOUBLE_EQ(fade.value(), 0);
}

} // namespace
} // namespace harlune
