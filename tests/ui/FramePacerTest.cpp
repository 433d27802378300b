// The window's repaint pacing: a repaint asked for soon after the last one waits for the next
// frame and takes everything asked for meanwhile with it; one asked for a frame later goes at
// once.

#include "ui/FramePacer.h"
#include "support/ManualClock.h"
#include "support/PaintRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace harlune {
namespace {

// A shown window of two halves, paced at 20 frames a second on a clock moved by hand.
class FramePacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        left.setGeometry(0, 0, 150, 200);
        right.setGeometry(150, 0, 150, 200);
        pacer.setFrameInterval(0.05);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        recorder.watch(left);
        recorder.watch(right);
    }

    test::ManualClock clock{10.0};
    QWidget window;
    QWidget left{&window};
    QWidget right{&window};
    FramePacer pacer{window, clock};
    test::PaintRecorder recorder;
};

TEST_F(FramePacerTest, RepaintsAtMostOncePerFrameAndTakesWhatWasAskedMeanwhile) {

    // A frame after anything painted: at once.
    clock.advance(1.0);
    left.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.paints(left), 1);
    EXPECT_FALSE(pacer.isHolding());
    const int frames = pacer.framesPainted();

    // Within the same frame: held, and what is asked for meanwhile joins it.
    clock.advance(0.01);
    right.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.paints(right), 0) << "painted within the frame of the last repaint";
    EXPECT_TRUE(pacer.isHolding());
    left.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.paints(left), 1);

    QElapsedTimer waited;
    waited.start();
    while (recorder.paints(right) == 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_EQ(recorder.paints(right), 1) << "the held repaint never came";
    EXPECT_EQ(recorder.paints(left), 2);
    EXPECT_EQ(pacer.framesPainted(), frames + 1) << "both in one pass";
    EXPECT_FALSE(pacer.isHolding());

    // Nothing asked for, nothing painted.
    clock.advance(1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(pacer.framesPainted(), frames + 1);
}

// A repaint asked for between two snapshots waits for the next snapshot and goes with it, so
// the window keeps painting as the snapshots arrive instead of a moment before each of them.
TEST_F(FramePacerTest, PaintsInStepWithTheFrameSource) {
    QWidget& tile = left;
    QWidget& flash = right;
    const auto snapshot = [&] {
        tile.update();
        pacer.frameSourceTicked();
        QCoreApplication::processEvents();
    };
    clock.advance(1.0);
    snapshot();
    ASSERT_EQ(recorder.paints(tile), 1);

    // Something else asks within the frame: held, and for half a frame longer than without a
    // source, since the next snapshot is due first.
    clock.advance(0.02);
    flash.update();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pacer.isHolding());
    EXPECT_GT(pacer.heldFor(), 45) << "the held repaint would go before the snapshot";
    EXPECT_LE(pacer.heldFor(), 55);

    // The snapshot comes a frame after the last one: the held repaint goes with it, at once.
    clock.advance(0.03);
    const int frames = pacer.framesPainted();
    snapshot();
    EXPECT_FALSE(pacer.isHolding());
    EXPECT_EQ(recorder.paints(flash), 1);
    EXPECT_EQ(recorder.paints(tile), 2);
    EXPECT_EQ(pacer.framesPainted(), frames + 1) << "both in one pass";

    // A snapshot that comes too soon is held like any other request.
    clock.advance(0.01);
    snapshot();
    EXPECT_TRUE(pacer.isHolding());
    EXPECT_EQ(recorder.paints(tile), 2);

    // With the source quiet for two frames, a held repaint waits only for the frame.
    clock.advance(1.0);
    snapshot();
    EXPECT_EQ(recorder.paints(tile), 3);
    clock.advance(0.11);
    flash.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.paints(flash), 2) << "a frame after the last paint: at once";
    clock.advance(0.01);
    flash.update();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pacer.isHolding());
    EXPECT_LT(pacer.heldFor(), 45) << "a source that stopped still delays the window";
}

} // namespace
} // namespace harlune
