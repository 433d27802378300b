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

TEST(FramePacer, RepaintsAtMostOncePerFrameAndTakesWhatWasAskedMeanwhile) {
    test::ManualClock clock(10.0);
    QWidget window;
    window.resize(300, 200);
    QWidget left(&window);
    left.setGeometry(0, 0, 150, 200);
    QWidget right(&window);
    right.setGeometry(150, 0, 150, 200);
    FramePacer pacer(window, clock);
    pacer.setFrameInterval(0.05);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    test::PaintRecorder recorder;
    recorder.watch(left);
    recorder.watch(right);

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

} // namespace
} // namespace harlune
