#pragma once
// A run loop that only moves a manual clock, so a blocking wait in virtual time takes no real
// time. Counts its turns; `onTurn` lets a test change the world between two turns.

#include "platform/RunLoop.h"
#include "support/ManualClock.h"

#include <functional>

namespace harlune::test {

class ManualRunLoop final : public RunLoop {
public:
    explicit ManualRunLoop(ManualClock& clock) : clock_(clock) {}

    void runFor(double seconds) override {
        ++turns_;
        clock_.advance(seconds);
        if (onTurn) {
            onTurn();
        }
    }

    int turns() const { return turns_; }

    std::function<void()> onTurn;

private:
    ManualClock& clock_;
    int turns_ = 0;
};

} // namespace harlune::test
