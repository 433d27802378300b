#pragma once
// A scheduler in virtual time for model tests: nothing runs until the test says so. Posted jobs
// and timers wait in one queue ordered by deadline (then by when they were queued); `advance`
// moves a manual clock forward and runs each job and firing at its own deadline, `runPending`
// runs what is due now, `stall` moves the clock without running anything, like a busy main
// thread. A repeating timer that missed deadlines fires once and keeps to its schedule; the frame
// timer keeps exact deadlines origin + n × interval.
//
// Main thread only.

#include "platform/Scheduler.h"
#include "support/ManualClock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace harlune::test {

class VirtualScheduler final : public Scheduler {
public:
    enum class Kind { posted, timer, frames };

    // What a test can see of one queued job or timer.
    struct Entry {
        Kind kind = Kind::posted;
        double deadline = 0;            // the next firing, on the clock
        std::optional<double> interval; // repeating timers and the frame timer
        std::int64_t firings = 0;       // so far
    };

    explicit VirtualScheduler(double start = 1000.0);
    ~VirtualScheduler() override;

    VirtualScheduler(const VirtualScheduler&) = delete;
    VirtualScheduler& operator=(const VirtualScheduler&) = delete;

    const Clock& clock() const override { return clock_; }
    ManualClock& manualClock() { return clock_; }
    double now() const { return clock_.now(); }

    void post(std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Timer> schedule(double delay, std::optional<double> interval,
                                                  std::function<void()> fire) override;
    [[nodiscard]] std::unique_ptr<Timer> scheduleFrames(double interval,
                                                        std::function<void()> fire) override;

    // Runs every job and firing due now, and what they queue for now, in order.
    void runPending();
    // Moves the clock forward by `seconds`, running everything that falls due on the way, each at
    // its own deadline; the clock ends `seconds` later.
    void advance(double seconds);
    // Advances to the next deadline and runs what is due there; false when nothing is queued.
    bool runNext();
    // Moves the clock without running anything.
    void stall(double seconds);

    // The live timers (not the posted jobs), in the order they were scheduled.
    std::vector<Entry> timers() const;
    int timerCount() const { return static_cast<int>(timers().size()); }
    int postedCount() const;
    // The earliest queued deadline.
    std::optional<double> nextDeadline() const;

    struct Core;

private:
    void runUntil(double target);

    ManualClock clock_;
    std::shared_ptr<Core> core_;
};

} // namespace harlune::test
