// The production scheduler on the real event loop. Timing bounds are loose on purpose: the
// machine may be busy; what is checked is order, "later turn, never inside the call", the frame
// timer's deadline grid and one firing per wake-up.

#include "platform/QtScheduler.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace harlune {
namespace {

using test::processEventsUntil;

TEST(QtScheduler, PostedJobsRunOnALaterTurnInOrder) {
    QtScheduler scheduler;
    std::vector<int> ran;
    scheduler.post([&] { ran.push_back(1); });
    scheduler.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(QtScheduler, ADestroyedSchedulerDropsItsWaitingJobs) {
    bool ran = false;
    {
        QtScheduler scheduler;
        scheduler.post([&] { ran = true; });
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}

TEST(QtScheduler, OneShotAndRepeatingTimersFireNoEarlierThanTheirDeadlines) {
    QtScheduler scheduler;
    const double start = scheduler.clock().now();
    std::vector<double> once;
    std::vector<double> repeating;
    const auto a = scheduler.after(0.05, [&] { once.push_back(scheduler.clock().now() - start); });
    const auto b =
        scheduler.every(0.02, 0.03, [&] { repeating.push_back(scheduler.clock().now() - start); });
    ASSERT_TRUE(processEventsUntil([&] { return !once.empty() && repeating.size() >= 3; }));
    EXPECT_GE(once[0], 0.05);
    EXPECT_GE(repeating[0], 0.02);
    EXPECT_GE(repeating[2], 0.02 + 2 * 0.03 - 0.002); // a timer may be a millisecond early
}

TEST(QtScheduler, ATimerDestroyedInItsOwnFiringNeverFiresAgain) {
    QtScheduler scheduler;
    int fired = 0;
    std::unique_ptr<Timer> timer;
    timer = scheduler.every(0.0, 0.005, [&] {
        ++fired;
        timer.reset();
    });
    ASSERT_TRUE(processEventsUntil([&] { return fired == 1; }));
    QThread::msleep(30);
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
}

class FrameTimers : public ::testing::TestWithParam<bool> {};

// With and without the timerfd: the first frame on the next turn, then frames at 60 Hz on the
// deadline grid (not at the 62.5 Hz of a 16 ms timer), and one frame for a stall.
TEST_P(FrameTimers, FollowTheDeadlinesAndFireOncePerWakeUp) {
    QtScheduler scheduler;
    const bool withTimerFd = GetParam();
    std::vector<double> frames;
    const double start = scheduler.clock().now();
    auto fire = [&] { frames.push_back(scheduler.clock().now() - start); };
    const std::unique_ptr<Timer> timer =
        withTimerFd ? scheduler.scheduleFrames(1.0 / 60.0, fire)
                    : scheduler.scheduleFramesWithoutTimerFd(1.0 / 60.0, fire);
    EXPECT_TRUE(frames.empty()) << "never inside the call";
    ASSERT_TRUE(processEventsUntil([&] { return frames.size() == 1; }));

    // A busy main thread: the deadlines it missed give one frame, not a burst.
    QThread::msleep(200);
    const std::size_t before = frames.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(frames.size(), before + 1);

    // Over a second of frames the rate is 60 Hz: the count follows the deadlines since start.
    ASSERT_TRUE(processEventsUntil([&] { return frames.back() >= 1.2; }, 10000));
    const double span = frames.back() - frames[before];
    const double expected = span * 60.0;
    const double counted = static_cast<double>(frames.size() - 1 - before);
    EXPECT_LE(counted, expected + 1.5) << "faster than the deadlines";
    EXPECT_GE(counted, expected * 0.5) << "far slower than the deadlines (a very busy machine?)";
}

INSTANTIATE_TEST_SUITE_P(QtScheduler, FrameTimers, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TimerFd" : "Rearmed"; });

} // namespace
} // namespace harlune
