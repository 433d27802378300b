#pragma once
// A repeating timer that fires only when a test says so, for services that take a
// `RepeatingTimer`. Like the production timer it fires once at start; `fire()` stands for each
// later interval. The test keeps a pointer to it while the service owns it, and must not fire it
// after the service is gone.

#include "dmx/RepeatingTimer.h"

#include <functional>
#include <mutex>
#include <optional>

namespace harlune::test {

class ManualRepeatingTimer final : public RepeatingTimer {
public:
    void start(double intervalSeconds, std::function<void()> fire) override {
        {
            std::lock_guard guard(mutex_);
            interval_ = intervalSeconds;
            fire_ = fire;
        }
        fire();
    }

    // Runs one firing on the calling thread; does nothing before `start`.
    void fire() {
        std::function<void()> job;
        {
            std::lock_guard guard(mutex_);
            job = fire_;
        }
        if (job) {
            job();
        }
    }

    // The interval given to `start`; none while not started.
    std::optional<double> interval() const {
        std::lock_guard guard(mutex_);
        return interval_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<double> interval_;
    std::function<void()> fire_;
};

} // namespace harlune::test
