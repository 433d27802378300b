#pragma once
// Time for the main thread: later turns of the event loop, one-shot and repeating timers, and the
// engine loop's frame timer, all on one monotonic clock. The application model takes every timer,
// sleep and deferred start through this seam, so its tests run in virtual time and never sleep.
// `QtScheduler` is the production adopter; tests use a virtual-time scheduler.
//
// Main thread only: jobs and firings run on the thread that runs the event loop, never inside
// the call that posted or scheduled them.

#include "core/Clock.h"

#include <functional>
#include <memory>
#include <optional>

namespace harlune {

// A scheduled timer. Destroying the handle stops it for good; that is allowed from within its
// own firing, and after the scheduler that made it is gone.
class Timer {
public:
    virtual ~Timer() = default;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;

    // The monotonic clock the deadlines are measured on.
    virtual const Clock& clock() const = 0;

    // Runs `job` on a later turn of the event loop, after the jobs posted before it. A job still
    // waiting when the scheduler goes away is dropped.
    virtual void post(std::function<void()> job) = 0;

    // Fires once `delay` seconds from now (0 or less: on the next turn) and then, when
    // `interval` is given, every `interval` seconds after that first firing. A firing that comes
    // late (the thread was busy) is not made up for: the next one keeps to the schedule.
    [[nodiscard]] virtual std::unique_ptr<Timer>
    schedule(double delay, std::optional<double> interval, std::function<void()> fire) = 0;

    // The 60 Hz loop's timer: fires on the next turn and then at every deadline `interval`
    // seconds apart on the monotonic clock, so its rate does not drift with timer rounding. A
    // wake-up after missed deadlines fires once.
    [[nodiscard]] virtual std::unique_ptr<Timer> scheduleFrames(double interval,
                                                                std::function<void()> fire) = 0;

    // Convenience forms of `schedule`.
    [[nodiscard]] std::unique_ptr<Timer> after(double delay, std::function<void()> fire) {
        return schedule(delay, std::nullopt, std::move(fire));
    }
    [[nodiscard]] std::unique_ptr<Timer> every(double firstDelay, double interval,
                                               std::function<void()> fire) {
        return schedule(firstDelay, interval, std::move(fire));
    }
};

} // namespace harlune
