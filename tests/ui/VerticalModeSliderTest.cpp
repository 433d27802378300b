// The mode slider: geometry, fill pixels, and the line between user moves and model updates.

#include "ui/VerticalModeSlider.h"
#include "support/PixelProbe.h"
#include "ui/PlatformColors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace harlune {
namespace {

using Layout = VerticalModeSlider::Layout;

// Records every user move of a slider.
struct MoveLog {
    // The lambda keeps this pointer and the connection has no receiver to end it, so the log must
    // stay where it was built and the slider must not emit once the log is gone.
    explicit MoveLog(VerticalModeSlider& slider) {
        QObject::connect(&slider, &VerticalModeSlider::userMoved,
                         [this](double value) { values.push_back(value); });
    }
    std::vector<double> values;
};

// Aims at the middle of the width, so only y matters. sendEvent delivers before it returns, so a
// test can read the log straight afterwards. The buttons argument is what is still held: pass
// NoButton for a release or a move after it.
void mouse(VerticalModeSlider& slider, QEvent::Type type, double y,
           Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local(slider.width() / 2.0, y);
    QMouseEvent event(type, local, slider.mapToGlobal(local), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&slider, &event);
}

void key(VerticalModeSlider& slider, int code) {
    QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(&slider, &event);
}

// The tolerance is needed because most hundredths have no exact binary form: 1.15 * 100 comes out
// just below 115.
bool hasTwoDecimals(double value) {
    const double hundredths = value * 100.0;
    return std::abs(hundredths - std::round(hundredths)) < 1e-9;
}

TEST(VerticalModeSliderTest, RoundsToHundredthsWithHalvesAwayFromZero) {
    struct Case {
        double position;
        double written;
    };
    // -0.125 is exact in binary, so it is a true tie: -12.5 hundredths must go to -13, where
    // rounding halves upward would give -12.
    const Case cases[] = {{0.456, 0.46}, {-0.125, -0.13}, {1.0, 1.0}, {2.994, 2.99}, {0.0, 0.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(VerticalModeSlider::roundedToHundredths(c.position), c.written)
            << c.position;
    }
}

TEST(VerticalModeSliderTest, TrackIsCentredAndFillsFromTheBottom) {
    struct Case {
        const char* name;
        QSizeF size;
        double minimum, maximum, value;
        double fillHeight;
        double knobCentreY;
    };
    // The knob is 14 high and stays within the track, so its centre runs from height - 7 down to
    // 7, while the fill uses the full height. At half of 200 the fill is 100 and the centre 193 -
    // 0.5 * 186 = 100; at half of 300 it is 293 - 0.5 * 286 = 150.
    const Case cases[] = {
        {"empty", {38, 200}, 0, 1, 0, 0, 193},
        {"half", {38, 200}, 0, 1, 0.5, 100, 100},
        {"full", {38, 200}, 0, 1, 1, 200, 7},
        {"wide control, range 0 to 3", {80, 300}, 0, 3, 1.5, 150, 150},
        {"equal bounds divide by 0.001", {38, 200}, 2, 2, 2, 0, 193},
        {"not a number fills the track", {38, 200}, 0, 1, std::nan(""), 200, 7},
    };
    for (const Case& c : cases) {
        const Layout layout = VerticalModeSlider::layoutFor(c.size, c.minimum, c.maximum, c.value);
        EXPECT_DOUBLE_EQ(layout.bar.width(), 24) << c.name;
        EXPECT_DOUBLE_EQ(layout.bar.center().x(), c.size.width() / 2) << c.name;
        EXPECT_DOUBLE_EQ(layout.bar.height(), c.size.height()) << c.name;
        EXPECT_DOUBLE_EQ(layout.fill.height(), c.fillHeight) << c.name;
        // QRectF's bottom is top plus height, with no one-pixel offset as in QRect, so both edges
        // can be compared exactly.
        EXPECT_DOUBLE_EQ(layout.fill.bottom(), layout.bar.bottom()) << c.name;
        EXPECT_DOUBLE_EQ(layout.knob.center().y(), c.knobCentreY) << c.name;
        EXPECT_EQ(layout.knob.size(), QSizeF(32, 14)) << c.name;
    }
}

TEST(VerticalModeSliderTest, ShowsTheModelValueHeldInsideTheRange) {
    VerticalModeSlider slider;
    EXPECT_EQ(slider.sizeHint(), QSize(38, 200));
    EXPECT_EQ(slider.accessibleName(), "Lighting energy");
    slider.setRange(0, 3);
    slider.setValue(4.5);
    EXPECT_DOUBLE_EQ(slider.value(), 3);
    slider.setValue(-1);
    EXPECT_DOUBLE_EQ(slider.value(), 0);
    // A wider range later shows the value the model asked for.
    slider.setValue(5);
    // Clamping must not overwrite the request: had the 5 been stored as 3 under the old range, it
    // could not come back here.
    slider.setRange(0, 6);
    EXPECT_DOUBLE_EQ(slider.value(), 5);
    slider.setValueDescription("Build");
    EXPECT_EQ(slider.accessibleDescription(), "Build");
}

// Fill and track colours below and above the fill's top, clear of the knob, for an enabled
// and a disabled slider in both appearances.
TEST(VerticalModeSliderTest, FillPixelsAtSeveralValues) {
    const QColor background(200, 200, 205);
    const QSize size(38, 200);
    // The values put the knob on both kinds of ground. At 0.25 the fill's top is 150 and the
    // knob's centre 146.5, over bare track; at 0.5 and 0.9 the centre lies at or below the fill's
    // top.
    const double values[] = {0.25, 0.5, 0.9};
    for (const auto& appearance : test::appearances) {
        for (const bool enabled : {true, false}) {
            for (const double value : values) {
                VerticalModeSlider slider;
                slider.setRange(0, 1);
                slider.setValue(value);
                slider.setEnabled(enabled);
                const QImage image = test::render(slider, size, appearance.dark, background);
                test::keepShot(image, QStringLiteral("mode_slider_%1_%2_%3")
                                          .arg(appearance.name, enabled ? "on" : "off")
                                          .arg(value));
                const Layout layout = VerticalModeSlider::layoutFor(QSizeF(size), 0, 1, value);
                // Expected colours are built up in painting order, each translucent layer over the
                // one before: track on background, accent on track, then the knob's face on
                // whichever lies under it.
                const QColor track =
                    test::over(PlatformColors::separator().resolve(appearance.dark), background);
                QColor accent = PlatformColors::controlAccent().resolve(appearance.dark);
                accent.setAlphaF(enabled ? 0.85f : 0.3f);
                const QColor fill = test::over(accent, track);
                const int x = size.width() / 2;
                // The knob straddles the fill's top, so each sample starts from whichever edge
                // lies further out and moves 4 pixels on. For 0.25 the knob spans 139.5 to 153.5,
                // giving rows 157 and 135.
                const int inFill = int(std::max(layout.fill.top(), layout.knob.bottom())) + 4;
                const int aboveFill = int(std::min(layout.fill.top(), layout.knob.top())) - 4;
                const std::string where = std::string(appearance.name) +
                                          (enabled ? ", enabled, " : ", disabled, ") +
                                          std::to_string(value);
                EXPECT_TRUE(test::pixelNear(image, x, inFill, fill)) << where;
                EXPECT_TRUE(test::pixelNear(image, x, aboveFill, track)) << where;
                // Outside the 24-point track the control is clear.
                EXPECT_TRUE(test::pixelNear(image, 2, inFill, background)) << where;
                // The knob's face, over the fill or over the bare track.
                const int knobY = int(layout.knob.center().y());
                EXPECT_TRUE(
                    test::pixelNear(image, x, knobY,
                                    test::over(PlatformColors::control().resolve(appearance.dark),
                                               knobY >= layout.fill.top() ? fill : track)))
                    << where;
            }
        }
    }
}

TEST(VerticalModeSliderTest, DragWritesTwoDecimalValuesAndTheModelUpdateEmitsNothing) {
    VerticalModeSlider slider;
    slider.resize(38, 200);
    slider.setRange(0, 3);
    slider.setValue(0);
    MoveLog log(slider);

    // The knob's centre travels from 193 (minimum) to 7 (maximum): 186 points for a span of 3.
    const auto valueAt = [](double y) { return (193.0 - y) / 186.0 * 3.0; };
    // At value 0 the knob covers 186 to 200, so this press lands on bare track and jumps there at
    // once: 73 / 186 * 3 = 1.177, written as 1.18.
    mouse(slider, QEvent::MouseButtonPress, 120);
    mouse(slider, QEvent::MouseMove, 100);
    mouse(slider, QEvent::MouseMove, 61.3);
    mouse(slider, QEvent::MouseMove, -40); // above the track holds the maximum
    // The release adds no entry of its own; the press and three moves account for all four.
    mouse(slider, QEvent::MouseButtonRelease, -40, Qt::NoButton);
    mouse(slider, QEvent::MouseMove, 150, Qt::NoButton); // after release: nothing

    const std::vector<double> expected{VerticalModeSlider::roundedToHundredths(valueAt(120)),
                                       VerticalModeSlider::roundedToHundredths(valueAt(100)),
                                       VerticalModeSlider::roundedToHundredths(valueAt(61.3)), 3.0};
    // Asserted rather than expected, since the loop below would index past the end of a shorter
    // log.
    ASSERT_EQ(log.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(log.values[i], expected[i]) << i;
        EXPECT_TRUE(hasTwoDecimals(log.values[i])) << log.values[i];
    }
    // The expected list uses the slider's own rounding, so this literal pins one result
    // independently.
    EXPECT_DOUBLE_EQ(log.values[0], 1.18);

    // The model answers with the rounded value; no move is reported for it.
    slider.setValue(log.values.back());
    // Narrowing the range pulls the shown value from 3 to 2, and even that must not count as a
    // user move.
    slider.setRange(0, 2);
    slider.setValue(1.37);
    EXPECT_EQ(log.values.size(), expected.size());
    EXPECT_DOUBLE_EQ(slider.value(), 1.37);
}

TEST(VerticalModeSliderTest, ADragThatStartsOnTheKnobKeepsItsGrip) {
    VerticalModeSlider slider;
    slider.resize(38, 200);
    slider.setRange(0, 1);
    slider.setValue(0.5);
    MoveLog log(slider);
    const double centre = VerticalModeSlider::layoutFor({38, 200}, 0, 1, 0.5).knob.center().y();
    // The knob covers 93 to 107, so y 103 grabs it 3 points below its centre. A press there must
    // not move it.
    mouse(slider, QEvent::MouseButtonPress, centre + 3);
    EXPECT_TRUE(log.values.empty());
    // 18.6 points is a tenth of the 186-point travel. With the 3-point offset kept, the centre
    // goes to 81.4 and the value to 111.6 / 186 = 0.6; without it the result would be 0.58.
    mouse(slider, QEvent::MouseMove, centre + 3 - 18.6);
    ASSERT_EQ(log.values.size(), 1u);
    EXPECT_DOUBLE_EQ(log.values[0], 0.6);
}

TEST(VerticalModeSliderTest, ArrowKeysStepByOneTwentiethOfTheRange) {
    VerticalModeSlider slider;
    slider.resize(38, 200);
    slider.setRange(0, 3);
    slider.setValue(1.0);
    MoveLog log(slider);
    key(slider, Qt::Key_Up);
    // No setValue comes between the keys, yet this step must start from 1.15, so the slider has to
    // keep its own moved value. One step is 3 / 20 = 0.15.
    key(slider, Qt::Key_Right);
    key(slider, Qt::Key_Down);
    key(slider, Qt::Key_End);
    key(slider, Qt::Key_Up); // already at the maximum
    key(slider, Qt::Key_Home);
    key(slider, Qt::Key_Left); // already at the minimum
    // Seven presses give five entries, because a key that cannot change the value reports nothing.
    const std::vector<double> expected{1.15, 1.3, 1.15, 3.0, 0.0};
    ASSERT_EQ(log.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(log.values[i], expected[i]) << i;
    }
}

TEST(VerticalModeSliderTest, ADisabledSliderTakesNoInput) {
    VerticalModeSlider slider;
    slider.resize(38, 200);
    slider.setEnabled(false);
    MoveLog log(slider);
    // On an enabled slider this press, well above the knob, would jump; here both the log and the
    // value must stay untouched.
    mouse(slider, QEvent::MouseButtonPress, 50);
    mouse(slider, QEvent::MouseMove, 20);
    key(slider, Qt::Key_Up);
    EXPECT_TRUE(log.values.empty());
    EXPECT_DOUBLE_EQ(slider.value(), 0);
}

// The lighting-mode tile gives the slider the tile's height; the track keeps its width and
// the fill its bottom at the tile's default and smallest heights.
TEST(VerticalModeSliderTest, LayoutHoldsAtTheTileHeights) {
    // At the maximum the knob's centre is 7, so its top just touches 0 whatever the height.
    for (const double height : {314.0, 200.0, 120.0}) {
        const Layout layout = VerticalModeSlider::layoutFor({38, height}, 0, 3, 3);
        EXPECT_DOUBLE_EQ(layout.fill.height(), height);
        EXPECT_GE(layout.knob.top(), 0);
        EXPECT_LE(layout.knob.bottom(), height);
        const Layout bottom = VerticalModeSlider::layoutFor({38, height}, 0, 3, 0);
        // At the minimum the centre is height - 7, 307 for a height of 314, which sets the knob's
        // lower edge exactly on the track's end.
        EXPECT_DOUBLE_EQ(bottom.knob.bottom(), height);
    }
}

} // namespace
} // namespace harlune
