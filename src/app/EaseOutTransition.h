#pragma once
// A shown value that eases out from where it stands to a new target over a fixed time, timed on
// the scheduler's clock (so tests move it in virtual time), asking its owner for one repaint per
// frame while it moves. The tiles use it for their short fades and the press scale. Without
// animation the value jumps. Main thread only.

#include "platform/Scheduler.h"

#include <functional>
#include <memory>

namespace harlune {

class EaseOutTransition final {
public:
    // The ease-out curve: a cubic Bézier through (0, 0), (0, 0), (0.58, 1), (1, 1), x being the
    // share of the time passed.
    static double easeOut(double share);

    EaseOutTransition(Scheduler& scheduler, double seconds, double initial,
                      std::function<void()> repaint);

    // Moves towards `target`, from the value shown now; `animated` false jumps there.
    void setTarget(double target, bool animated);
    double target() const { return to_; }
    // The value shown now.
    double value() const;
    bool isRunning() const { return frames_ != nullptr; }

private:
    Scheduler& scheduler_;
    double seconds_;
    double from_;
    double to_;
    double start_ = 0;
    std::function<void()> repaint_;
    std::unique_ptr<Timer> frames_;
};

} // namespace harlune
