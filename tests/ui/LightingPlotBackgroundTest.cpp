// The lighting-plot backdrop: glow geometry, flash timing, and pixels checked against a
// reference that lays the glows at full resolution and blurs them with a true Gaussian.

#include "ui/LightingPlotBackground.h"
#include "support/ManualClock.h"
#include "support/PixelProbe.h"
#include "ui/DynamicColor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace harlune {
namespace {

using LightingPlotGeometry::flashValue;
using LightingPlotGeometry::glow;

// Values go to PlotLamp by position, so the order here must match its members. Position is a share
// of the stage, and the strobe is 0 unless a test passes one.
PlotLamp lamp(double x, double y, double red, double green, double blue, double dimmer,
              double strobe = 0) {
    return PlotLamp{x, y, red, green, blue, dimmer, strobe};
}

QColor gradientAt(const PlotPalette& palette, int row, int height) {
    // The gradient is sampled at the middle of the row, not at its edge. With 680 rows, row 0
    // gives t = 0.5 / 680 = 0.0007 and row 679 gives 0.9993, so neither end row is quite the
    // palette's own colour.
    const double t = (row + 0.5) / height;
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(palette.top.redF(), palette.bottom.redF())),
                            float(mix(palette.top.greenF(), palette.bottom.greenF())),
                            float(mix(palette.top.blueF(), palette.bottom.blueF())));
}

// Opacity profile of a glow: eight stops at k / 8 from the falloff list, then 0 at the rim.
double referenceProfile(double r) {
    // Returning here also keeps k at 7 or less below, so the interpolation never reads past stop
    // 8.
    if (r >= 1.0) {
        return 0.0;
    }
    // Stop 8 is 0 instead of exp(-4.5) = 0.011, so the last segment falls from 0.032 at r = 7/8 to
    // nothing at the rim. For r = 0.55, r * 8 is 4.4: k = 4 and local = 0.4, and the result lies
    // 0.4 of the way from 0.325 to 0.172, about 0.264.
    const auto stop = [](int k) { return k < 8 ? std::exp(-4.5 * (k / 8.0) * (k / 8.0)) : 0.0; };
    const int k = int(r * 8.0);
    const double local = r * 8.0 - k;
    return stop(k) + (stop(k + 1) - stop(k)) * local;
}

// What the backdrop should show at pixel (px, py): the gradient, and the glows laid one over
// the other in a clear layer clipped to the canvas, blurred by a Gaussian of the blur radius,
// then added (dark) or laid over (light).
QColor referencePixel(QSize canvas, const LightingPlot& plot, const PlotPalette& palette,
                      double flash, int px, int py) {
    const QSizeF size(canvas);
    // A lamp for which glow() returns nothing is skipped. The others keep the plot's order, which
    // matters because laying one glow over another gives a different colour when the two are
    // swapped.
    std::vector<PlotGlow> glows;
    for (const PlotLamp& lamp : plot.lamps) {
        if (const auto g = glow(lamp, palette, flash, size)) {
            glows.push_back(*g);
        }
    }
    const double sigma = LightingPlotGeometry::blurRadius(size);
    // The kernel is cut at three sigma. On a 1000 x 600 canvas sigma is 30, so the reach is 90 and
    // one reference pixel sums 181 x 181 samples over all glows. That is why the tests probe a few
    // points and don't compare whole images.
    const int reach = int(std::ceil(3 * sigma));
    double layer[4] = {0, 0, 0, 0};
    double weights = 0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const double weight = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            // The weight is counted before the bounds check, so samples off the canvas act as
            // clear ones. Counting it after the check would brighten glows near an edge, because
            // the sum would be divided by a smaller total.
            weights += weight;
            const double qx = px + 0.5 + dx;
            const double qy = py + 0.5 + dy;
            if (qx < 0 || qy < 0 || qx >= canvas.width() || qy >= canvas.height()) {
                continue;
            }
            double sample[4] = {0, 0, 0, 0};
            for (const PlotGlow& g : glows) {
                const double r = std::hypot(qx - g.centre.x(), qy - g.centre.y()) / g.radius;
                const double alpha = g.amplitude * referenceProfile(r);
                const double colour[3] = {g.color.redF(), g.color.greenF(), g.color.blueF()};
                // The sample holds colour already multiplied by its opacity, so a later glow
                // covers an earlier one by 1 - alpha. Opacities of 0.3 and then 0.2 give 0.2 + 0.3
                // * 0.8 = 0.44. The colour loop must run before sample[3] changes only in the
                // sense that both use the same alpha; neither reads the other.
                for (int c = 0; c < 3; ++c) {
                    sample[c] = colour[c] * alpha + sample[c] * (1 - alpha);
                }
                sample[3] = alpha + sample[3] * (1 - alpha);
            }
            for (int c = 0; c < 4; ++c) {
                layer[c] += weight * sample[c];
            }
        }
    }
    // Dividing by the summed weights makes up for the cut tails and for the missing Gaussian
    // constant, so an even layer would keep its value through the blur.
    for (double& c : layer) {
        c /= weights;
    }
    const QColor base = gradientAt(palette, py, canvas.height());
    const double below[3] = {base.redF(), base.greenF(), base.blueF()};
    double out[3];
    // The layer's colour is premultiplied, so it is added as it stands in both modes. Plus can
    // exceed 1 and is capped; the other mode first dims the gradient by the layer's opacity.
    for (int c = 0; c < 3; ++c) {
        out[c] = palette.blend == QPainter::CompositionMode_Plus
                     ? std::min(1.0, below[c] + layer[c])
                     : layer[c] + below[c] * (1 - layer[3]);
    }
    return QColor::fromRgbF(float(out[0]), float(out[1]), float(out[2]));
}

QImage renderPlot(LightingPlotBackground& view, QSize size, bool dark) {
    return test::render(view, size, dark, Qt::magenta);
}

TEST(LightingPlotGeometryTest, GlowPlacementSizeAndColour) {
    const QSizeF canvas(1000, 600);
    EXPECT_DOUBLE_EQ(LightingPlotGeometry::blurRadius(canvas), 30);
    // Scaling 30 down with the canvas would give 12 by width or 15 by height. The expected 20
    // shows that the radius does not simply shrink in proportion on a small canvas.
    EXPECT_DOUBLE_EQ(LightingPlotGeometry::blurRadius({400, 300}), 20);
    EXPECT_EQ(LightingPlotGeometry::falloff()[0], 1.0);
    EXPECT_NEAR(LightingPlotGeometry::falloff()[8], 0.0111, 1e-4);

    const auto& dark = PlotPalette::dark();
    const auto& light = PlotPalette::light();
    // The cut-off itself is excluded: a dimmer of 0.01 gives no glow, while 0.011 gives one with a
    // radius of 152.2.
    EXPECT_FALSE(glow(lamp(0.5, 0.5, 1, 0, 0, 0.01), dark, 1, canvas));
    const auto faint = glow(lamp(0.5, 0.5, 1, 0, 0, 0.011), dark, 1, canvas);
    ASSERT_TRUE(faint);
    EXPECT_DOUBLE_EQ(faint->radius, (0.15 + 0.2 * 0.011) * 1000);

    const auto corner = glow(lamp(0, 0, 1, 0, 0, 1), dark, 1, canvas);
    ASSERT_TRUE(corner);
    // Lamp positions map to the range from 0.17 to 0.83 of each side, which keeps glow centres
    // away from the edges. Position 0 gives 0.17 * 1000 = 170 and 0.17 * 600 = 102; position 1
    // gives 830 and 498 further down.
    EXPECT_DOUBLE_EQ(corner->centre.x(), 170);
    EXPECT_DOUBLE_EQ(corner->centre.y(), 102);
    EXPECT_DOUBLE_EQ(corner->radius, 350);
    EXPECT_DOUBLE_EQ(corner->amplitude, 0.07 + 0.3);
    // The dark palette keeps the lamp's own colour; the light one mixes in 62 % white.
    EXPECT_EQ(corner->color, srgb(1, 0, 0));
    const auto far = glow(lamp(1, 1, 1, 0, 0, 1), light, 1, canvas);
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->centre.x(), 830, 1e-9);
    EXPECT_NEAR(far->centre.y(), 498, 1e-9);
    EXPECT_EQ(far->color, srgb(1, 0.62, 0.62));

    // On the dark part of a flash a fully strobing lamp keeps 12 % of its dimmer.
    const auto flashing = glow(lamp(0.5, 0.5, 0, 0, 1, 1, 1), dark, 0.12, canvas);
    ASSERT_TRUE(flashing);
    EXPECT_NEAR(flashing->radius, (0.15 + 0.2 * 0.12) * 1000, 1e-9);
    // The effective dimmer of 0.12 goes into both radius and amplitude: 174 and 1.45 * 0.106 =
    // 0.1537. The factor 1.45 and the 60 % white in the colour come from the full strobe and stay
    // on during the dark part.
    EXPECT_NEAR(flashing->amplitude, 1.45 * (0.07 + 0.3 * 0.12), 1e-9);
    EXPECT_EQ(flashing->color, srgb(0.6, 0.6, 1));
    // The cut-off applies after the flash: 0.04 * 0.12 = 0.0048 is below 0.01, so this lamp
    // vanishes in the dark part although its dimmer alone is high enough.
    EXPECT_FALSE(glow(lamp(0.5, 0.5, 0, 0, 1, 0.04, 1), dark, 0.12, canvas));
}

TEST(LightingPlotGeometryTest, FlashRateFollowsThePeakStrobe) {
    struct Case {
        const char* name;
        double peak;
        double rate;
    };
    // The rates follow 4 + 14 * peak flashes a second, with the peak capped at 1. Half strobe
    // gives 4 + 7 = 11, and a peak of 3 gives the same 18 as a full one.
    const Case cases[] = {
        {"no strobe", 0, 4}, {"half", 0.5, 11}, {"full", 1, 18}, {"beyond full", 3, 18}};
    for (const Case& c : cases) {
        const double period = 1.0 / c.rate;
        // A hundred whole periods are added so that the result has to come from the fraction of
        // the period. The shares 0.30 and 0.40 stand on either side of the edge, far enough away
        // that rounding cannot flip them.
        EXPECT_EQ(flashValue(100 * period + 0.30 * period, c.peak), 1.0) << c.name;
        EXPECT_EQ(flashValue(100 * period + 0.40 * period, c.peak), 0.12) << c.name;
        EXPECT_EQ(flashValue(100 * period + 0.95 * period, c.peak), 0.12) << c.name;
    }
}

// The flash changes at 0.35 of each period and at its end; the timer wakes only then.
TEST(LightingPlotGeometryTest, NextFlashChangeIsTheNextEdgeOfAFlash) {
    struct Case {
        const char* name;
        double peak;
        double share; // of a period, after 100 periods
        double next;  // share of a period, after 100 periods
    };
    const Case cases[] = {{"early in a flash", 0.5, 0.1, 0.35},
                          {"late in a flash", 1.0, 0.34, 0.35},
                          {"dark part", 1.0, 0.5, 1.0},
                          {"just past the edge", 0.0, 0.36, 1.0},
                          {"at a new period", 0.5, 0.0, 0.35}};
    for (const Case& c : cases) {
        const double rate = 4.0 + 14.0 * std::min(c.peak, 1.0);
        const double period = 1.0 / rate;
        const double at = (100 + c.share) * period;
        const double next = LightingPlotGeometry::nextFlashChange(at, c.peak);
        // For the case late in a flash the rate is 18, so the query at 100.34 periods must answer
        // 100.35 / 18 = 5.575 seconds.
        EXPECT_NEAR(next, (100 + c.next) * period, 1e-9) << c.name;
        // The step of 1e-6 is far wider than the 1e-9 tolerance above, so these two checks fall
        // clearly before and after the edge. Together they show that the value holds until the
        // returned time and changes there.
        EXPECT_EQ(flashValue(next - 1e-6, c.peak), flashValue(at, c.peak)) << c.name;
        EXPECT_NE(flashValue(next + 1e-6, c.peak), flashValue(at, c.peak)) << c.name;
    }
}

// While a lamp strobes the flash takes two values: the backdrop draws one frame of each and then
// only copies them, until the plot changes. A minimised window keeps no frame timer running.
TEST(LightingPlotBackgroundTest, AStrobingPlotDrawsOneFramePerFlashValueAndRestsWhenMinimised) {
    LightingPlot strobing;
    strobing.lamps = {lamp(0.5, 0.5, 0.9, 0.1, 0.6, 1.0, 1.0)};
    test::ManualClock clock(5000.0);
    LightingPlotBackground view(clock);
    view.resize(320, 200);
    view.setPlot(strobing);
    view.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.isAnimating());
    const double period = 1.0 / 18.0;
    // Flooring puts the start on a period boundary, so the shares added in the loop are true
    // phases of the flash.
    const double start = std::floor(5000.0 / period) * period;
    for (int i = 0; i < 12; ++i) {
        // The integer division i / 2 moves on one period every second step. The steps are 0.1,
        // 0.6, 1.1, 1.6 and so on up to 5.6 periods, which visits each of the two flash values six
        // times.
        clock.set(start + (i / 2) * period + (i % 2 == 0 ? 0.1 : 0.6) * period);
        // repaint() paints at once, whereas update() could merge several requests into one and
        // hide extra drawing. A paint caused by show() also has one of the two flash values, so it
        // leaves the expected count at 2.
        view.repaint();
    }
    EXPECT_EQ(view.framesRendered(), 2) << "one frame per flash value";

    LightingPlot moved = strobing;
    moved.lamps[0].dimmer = 0.8;
    view.setPlot(moved);
    // The clock has not moved since the last step, so the extra frame can only come from the
    // changed dimmer.
    view.repaint();
    EXPECT_EQ(view.framesRendered(), 3) << "a new plot is drawn afresh";

    view.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isAnimating()) << "minimised";
    view.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isAnimating()) << "shown again";
}

TEST(LightingPlotBackgroundTest, WithoutLampsOnlyTheGradientIsDrawn) {
    test::ManualClock clock;
    LightingPlotBackground view(clock);
    view.show();
    const QSize size(980, 680);
    for (const auto& appearance : test::appearances) {
        const QImage image = renderPlot(view, size, appearance.dark);
        const PlotPalette& palette = PlotPalette::forAppearance(appearance.dark);
        for (const int row : {0, 170, 340, 679}) {
            // Both edges and the middle are probed because the gradient varies by row alone; any
            // difference across a row would be a stray glow.
            for (const int column : {0, 490, 979}) {
                EXPECT_TRUE(test::pixelNear(image, column, row, gradientAt(palette, row, 680)))
                    << appearance.name << " row " << row;
            }
        }
    }
    EXPECT_FALSE(view.isAnimating());
}

// Lamps the engine placed outside the stage, or could not place, leave only the gradient.
TEST(LightingPlotBackgroundTest, LampsOffTheCanvasOrUnplacedDrawNothing) {
    LightingPlot plot;
    plot.lamps = {lamp(1e12, -1e12, 1, 1, 1, 1), lamp(std::nan(""), 0.5, 1, 1, 1, 1),
                  lamp(0.5, std::numeric_limits<double>::infinity(), 1, 1, 1, 1)};
    test::ManualClock clock;
    LightingPlotBackground view(clock);
    view.setPlot(plot);
    const QImage image = renderPlot(view, {980, 680}, true);
    // The probes lie where the finite coordinates point: 0.5 across is column 490, and 0.5 down is
    // row 340. A glow that ignored the bad coordinate would show there.
    for (const int row : {0, 340, 679}) {
        EXPECT_TRUE(test::pixelNear(image, 490, row, gradientAt(PlotPalette::dark(), row, 680)));
    }
}

// One lit lamp at the default and at the smallest window size: its glow centre, halfway out,
// near its rim, and past its reach where only the gradient shows.
TEST(LightingPlotBackgroundTest, GlowCentreAndReach) {
    const QSize sizes[] = {{980, 680}, {840, 560}};
    LightingPlot plot;
    plot.lamps = {lamp(0.5, 0.35, 1.0, 0.3, 0.1, 0.8)};
    for (const QSize size : sizes) {
        for (const auto& appearance : test::appearances) {
            test::ManualClock clock;
            LightingPlotBackground view(clock);
            view.setPlot(plot);
            const QImage image = renderPlot(view, size, appearance.dark);
            test::keepShot(
                image,
                QStringLiteral("backdrop_one_lamp_%1_%2").arg(appearance.name).arg(size.width()));
            const PlotPalette& palette = PlotPalette::forAppearance(appearance.dark);
            const auto g = glow(plot.lamps[0], palette, 1.0, QSizeF(size));
            ASSERT_TRUE(g);
            const QPointF c = g->centre;
            const double sigma = LightingPlotGeometry::blurRadius(QSizeF(size));
            // The last probe lies on a diagonal, at 0.6 * sqrt(2) = 0.85 of the radius, so a glow
            // that was stretched along one axis would not match there.
            const QPointF probes[] = {
                c,
                c + QPointF(g->radius / 2, 0),
                c + QPointF(0, g->radius * 0.8),
                c + QPointF(-g->radius * 0.6, g->radius * 0.6),
            };
            for (const QPointF p : probes) {
                const int x = int(p.x());
                const int y = int(p.y());
                EXPECT_TRUE(
                    test::pixelNear(image, x, y, referencePixel(size, plot, palette, 1.0, x, y)))
                    << appearance.name << " " << size.width() << " at " << x << ", " << y;
            }
            // The blur carries light past the glow's own radius, so the probe stays three sigma
            // further out, where the reference kernel ends too. The assertion below stops the test
            // if that point leaves the canvas.
            const int beyond = int(c.x() - g->radius - 3 * sigma) - 1;
            ASSERT_GE(beyond, 0);
            EXPECT_TRUE(test::pixelNear(image, beyond, int(c.y()),
                                        gradientAt(palette, int(c.y()), size.height())))
                << appearance.name << " past the reach";
            // The glow clearly lifts its centre off the gradient.
            const QColor centre = image.pixelColor(int(c.x()), int(c.y()));
            const QColor under = gradientAt(palette, int(c.y()), size.height());
            // Matching the reference within a tolerance could also succeed for a glow too faint to
            // see. This asks for a visible change, summed over the three channels.
            EXPECT_GT(std::abs(centre.red() - under.red()) +
                          std::abs(centre.green() - under.green()) +
                          std::abs(centre.blue() - under.blue()),
                      30)
                << appearance.name;
        }
    }
}

// A strobe of exactly 0.02 starts no frame timer and counts for no flash, yet whitens.
TEST(LightingPlotBackgroundTest, AStrobeAtTheThresholdIsStillButWhitened) {
    LightingPlot plot;
    plot.lamps = {lamp(0.3, 0.6, 0.0, 0.2, 1.0, 1.0, 0.02)};
    // The strobe must exceed 0.02 to count, so a plot whose strongest strobe is exactly that
    // reports a peak of 0.
    EXPECT_EQ(plot.peakStrobe(), 0);
    for (const auto& appearance : test::appearances) {
        const PlotPalette& palette = PlotPalette::forAppearance(appearance.dark);
        const auto g = glow(plot.lamps[0], palette, 1.0, QSizeF(980, 680));
        ASSERT_TRUE(g);
        // White is mixed into each channel as c + (1 - c) * white. Red starts at 0 and so equals
        // the share of white itself. In the dark palette that is 0.6 * 0.02 = 0.012, which takes
        // green from 0.2 to 0.2096.
        const double white = palette.lighten + palette.whiten * 0.02;
        EXPECT_NEAR(g->color.redF(), white, 1e-4) << appearance.name;
        EXPECT_NEAR(g->color.greenF(), 0.2 + 0.8 * white, 1e-4) << appearance.name;
        // The brightening grows with the strobe as 1 + 0.45 * strobe, here 1.009, in line with the
        // 1.45 of a full strobe.
        EXPECT_NEAR(g->amplitude, 1.009 * (palette.basePeak + palette.dimmerPeak), 1e-9);

        test::ManualClock clock;
        LightingPlotBackground view(clock);
        // The view is shown before the plot arrives, so the missing animation is due to the weak
        // strobe and not to a hidden window.
        view.show();
        view.setPlot(plot);
        EXPECT_FALSE(view.isAnimating());
        const QImage image = renderPlot(view, {980, 680}, appearance.dark);
        const int x = int(g->centre.x());
        const int y = int(g->centre.y());
        EXPECT_TRUE(
            test::pixelNear(image, x, y, referencePixel({980, 680}, plot, palette, 1.0, x, y)))
            << appearance.name;
    }
}

// A visibly strobing lamp runs the frame timer; the clock decides each frame's flash.
TEST(LightingPlotBackgroundTest, AStrobingLampFlickersOnTheFrameTimer) {
    LightingPlot strobing;
    // The second lamp has no strobe, so each phase compares a flashing and a steady lamp in the
    // same picture.
    strobing.lamps = {lamp(0.5, 0.5, 0.9, 0.1, 0.6, 1.0, 1.0), lamp(0.1, 0.9, 0.2, 1, 0.2, 0.6)};
    const QSize size(980, 680);
    for (const auto& appearance : test::appearances) {
        test::ManualClock clock(5000.0);
        LightingPlotBackground view(clock);
        view.show();
        view.setPlot(strobing);
        EXPECT_TRUE(view.isAnimating());
        const PlotPalette& palette = PlotPalette::forAppearance(appearance.dark);
        const double period = 1.0 / 18.0;
        struct Phase {
            const char* name;
            double share;
            double flash;
        };
        const Phase phases[] = {{"on", 0.1, 1.0}, {"off", 0.6, 0.12}};
        for (const Phase& phase : phases) {
            clock.set(std::floor(5000.0 / period) * period + phase.share * period);
            const QImage image = renderPlot(view, size, appearance.dark);
            test::keepShot(
                image, QStringLiteral("backdrop_strobe_%1_%2").arg(appearance.name, phase.name));
            // The expected flash value comes from the table, while the view has to derive its own
            // from the clock. The glow also shrinks when dark, its radius factor falling from 0.35
            // to 0.174, so the probe halfway out has to be worked out again for each phase.
            const auto g = glow(strobing.lamps[0], palette, phase.flash, QSizeF(size));
            ASSERT_TRUE(g);
            for (const QPointF p : {g->centre, g->centre + QPointF(g->radius * 0.5, 0)}) {
                const int x = int(p.x());
                const int y = int(p.y());
                EXPECT_TRUE(test::pixelNear(
                    image, x, y, referencePixel(size, strobing, palette, phase.flash, x, y)))
                    << appearance.name << " " << phase.name << " at " << x << ", " << y;
            }
        }
        view.hide();
        EXPECT_FALSE(view.isAnimating()) << "hidden";
        view.show();
        EXPECT_TRUE(view.isAnimating());
        LightingPlot still = strobing;
        // The view stays visible here, so it is the change of plot alone that must stop the timer.
        still.lamps[0].strobe = 0;
        view.setPlot(still);
        EXPECT_FALSE(view.isAnimating()) << "no strobe left";
    }
}

} // namespace
} // namespace harlune
