#pragma once
// The production scheduler: jobs posted to the Qt event loop of the main thread, precise QTimers
// for timers, and a timerfd on CLOCK_MONOTONIC, watched by a socket notifier, for the frame
// timer, so the 60 Hz loop follows exact deadlines (a 16 ms QTimer would run at 62.5 Hz). When
// no timerfd can be made the frame timer re-arms a single-shot precise QTimer at each deadline.
//
// Main thread only. Timers and jobs live only as long as the scheduler: its destructor drops
// posted jobs that have not run.

#include "platform/Scheduler.h"

#include <QObject>

#include <memory>

namespace harlune {

class QtScheduler final : public Scheduler {
public:
    // `clock` must be the monotonic steady clock the frame timer's deadlines follow, and must
    // outlive the scheduler.
    explicit QtScheduler(const Clock& clock = SteadyClock::shared());
    ~QtScheduler() override;

    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    const Clock& clock() const override { return clock_; }
    void post(std::function<void()> job) override;
    [[nodiscard]] std::unique_ptr<Timer> schedule(double delay, std::optional<double> interval,
                                                  std::function<void()> fire) override;
    [[nodiscard]] std::unique_ptr<Timer> scheduleFrames(double interval,
                                                        std::function<void()> fire) override;

    // The frame timer without the timerfd, as used when none can be made.
    [[nodiscard]] std::unique_ptr<Timer> scheduleFramesWithoutTimerFd(double interval,
                                                                      std::function<void()> fire);

private:
    const Clock& clock_;
    std::unique_ptr<QObject> context_; // receives the posted jobs
};

} // namespace harlune
