#pragma once
// A repeating timer that is not tied to an event loop, for services that live on a
// `SerialQueue`: its firings come on a thread of its own, so a firing should only hand work to
// the service's queue. Tests give services a timer they fire by hand.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace harlune {

class RepeatingTimer {
public:
    // Stops the timer: once the destructor returns no firing runs and none will.
    virtual ~RepeatingTimer() = default;

    // Fires `fire` at once and then every `intervalSeconds`. Called at most once per timer.
    virtual void start(double intervalSeconds, std::function<void()> fire) = 0;
};

// The production timer: one thread that sleeps on the monotonic clock between firings. Firings
// keep to the schedule set at start (a slow firing does not push the later ones back, and
// missed ones are not made up). Must not be destroyed from within its own firing.
class ThreadRepeatingTimer final : public RepeatingTimer {
public:
    ThreadRepeatingTimer() = default;
    ~ThreadRepeatingTimer() override;

    ThreadRepeatingTimer(const ThreadRepeatingTimer&) = delete;
    ThreadRepeatingTimer& operator=(const ThreadRepeatingTimer&) = delete;

    void start(double intervalSeconds, std::function<void()> fire) override;

private:
    void run(double intervalSeconds, const std::function<void()>& fire);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false; // guarded by mutex_
    std::thread thread_;
};

} // namespace harlune
