#pragma once
// A clock that moves only when a test advances it. Thread-safe reads.

#include "core/Clock.h"

#include <atomic>

namespace harlune::test {

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }
    void set(double seconds) { now_.store(seconds); }

private:
    std::atomic<double> now_;
};

} // namespace harlune::test
