#include "dmx/RepeatingTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace harlune {

ThreadRepeatingTimer::~ThreadRepeatingTimer() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ThreadRepeatingTimer::start(double intervalSeconds, std::function<void()> fire) {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread(
        [this, intervalSeconds, fire = std::move(fire)] { run(intervalSeconds, fire); });
}

void ThreadRepeatingTimer::run(double intervalSeconds, const std::function<void()>& fire) {
    using Clock = std::chrono::steady_clock;
    // A zero, negative or non-number interval would spin, and a huge one would overflow the
    // clock's ticks: intervals are kept between one millisecond and one day.
    const double seconds =
        std::isnan(intervalSeconds) ? 0.001 : std::clamp(intervalSeconds, 0.001, 86400.0);
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

    auto next = Clock::now();
    std::unique_lock guard(mutex_);
    while (!stopping_) {
        guard.unlock();
        fire();
        guard.lock();
        const auto now = Clock::now();
        next += interval;
        while (next <= now) {
            next += interval;
        }
        wake_.wait_until(guard, next, [this] { return stopping_; });
    }
}

} // namespace harlune
