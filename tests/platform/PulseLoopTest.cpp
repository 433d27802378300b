// The capture's main loop: waiting and signalling under its lock as libpulse's threaded loop does,
// and a hold of its sockets that never holds back its own timers or its stop. No sound server is
// needed: the loop's timers are enough.

#include "platform/PulseLoop.h"

#include <gtest/gtest.h>

#include <pulse/timeval.h>

#include <chrono>
#include <ctime>

namespace harlune {
namespace {

using Clock = std::chrono::steady_clock;

timespec monotonicIn(std::chrono::milliseconds delay) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t at = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec +
                            std::chrono::nanoseconds(delay).count();
    return timespec{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
}

// A timer of the loop, due `delay` after it is made, that can hold the loop's sockets first.
struct Timed {
    PulseLoop* loop = nullptr;
    std::chrono::milliseconds hold{0};
    bool fired = false;
    Clock::time_point firedAt{};
};

void onTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
    auto* timed = static_cast<Timed*>(userdata);
    if (timed->hold.count() > 0) {
        timed->loop->holdPollUntil(monotonicIn(timed->hold));
    }
    timed->fired = true;
    timed->firedAt = Clock::now();
    timed->loop->signal();
}

pa_time_event* timerIn(PulseLoop& loop, std::chrono::milliseconds delay, Timed& timed) {
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), std::chrono::microseconds(delay).count());
    return loop.api()->time_new(loop.api(), &when, &onTimer, &timed);
}

TEST(PulseLoopTest, AWaiterWakesWhenACallbackSignals) {
    auto loop = PulseLoop::start("pulse-loop-test");
    ASSERT_NE(loop, nullptr);
    Timed timed{loop.get()};
    loop->lock();
    EXPECT_FALSE(loop->inThread());
    pa_time_event* timer = timerIn(*loop, std::chrono::milliseconds(20), timed);
    while (!timed.fired) {
        loop->wait();
    }
    loop->api()->time_free(timer);
    loop->unlock();
    EXPECT_TRUE(timed.fired);
}

TEST(PulseLoopTest, AHoldNeitherDelaysTheLoopsTimersNorItsStop) {
    auto loop = PulseLoop::start("pulse-loop-test");
    ASSERT_NE(loop, nullptr);
    // The first timer holds the sockets for ten seconds; the second, due 50 ms later, still
    // fires on time, and the loop then stops at once.
    Timed holding{loop.get(), std::chrono::seconds(10)};
    Timed next{loop.get()};
    loop->lock();
    pa_time_event* first = timerIn(*loop, std::chrono::milliseconds(10), holding);
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(60);
    pa_time_event* second = timerIn(*loop, std::chrono::milliseconds(60), next);
    while (!next.fired) {
        loop->wait();
    }
    EXPECT_TRUE(holding.fired);
    EXPECT_LT(next.firedAt - due, std::chrono::seconds(2));
    // Held again, this time with no timer to end the hold.
    Timed last{loop.get(), std::chrono::seconds(10)};
    pa_time_event* third = timerIn(*loop, std::chrono::milliseconds(1), last);
    while (!last.fired) {
        loop->wait();
    }
    for (pa_time_event* timer : {first, second, third}) {
        loop->api()->time_free(timer);
    }
    loop->unlock();

    const Clock::time_point stopping = Clock::now();
    loop.reset();
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(2));
}

} // namespace
} // namespace harlune
