#pragma once
// The time source every service takes as a constructor argument, so tests can move time by hand.
// Durations are measured on the monotonic clock; wall-clock time only where a record stores a date.

#include <chrono>

namespace harlune {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual double now() const = 0;
};

// The production clock (std::chrono::steady_clock).
class SteadyClock final : public Clock {
public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    static SteadyClock& shared() {
        static SteadyClock clock;
        return clock;
    }
};

} // namespace harlune
