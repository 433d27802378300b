/*
 * Moves a number to its target along an ease-out curve, reading the scheduler's clock. While
 * frames_ is set the value is computed from the start time; otherwise it rests at to_. The
 * scheduled frames only ask for repaints and stop the run when its time is up.
 */
#include "app/EaseOutTransition.h"

#include <algorithm>
#include <cmath>

namespace harlune {

double EaseOutTransition::easeOut(double share) {
    // Written this way so that a NaN, as from 0 / 0, also gives 0.
    if (!(share > 0)) {
        return 0;
    }
    if (share >= 1) {
        return 1;
    }
    // x(s) = 3(1−s)s²·0.58 + s³ and y(s) = 3(1−s)s² + s³ with both first handles at the origin;
    // x is increasing, so bisection finds s for the share.
    const auto x = [](double s) { return 3 * (1 - s) * s * s * 0.58 + s * s * s; };
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (x(mid) < share ? low : high) = mid;
    }
    // For a share of 0.3425 this finds s = 0.5, and the result is 0.5.
    const double s = (low + high) / 2;
    return 3 * (1 - s) * s * s + s * s * s;
}

EaseOutTransition::EaseOutTransition(Scheduler& scheduler, double seconds, double initial,
                                     std::function<void()> repaint)
    : scheduler_(scheduler), seconds_(seconds), from_(initial), to_(initial),
      repaint_(std::move(repaint)) {}

double EaseOutTransition::value() const {
    if (frames_ == nullptr) {
        return to_;
    }
    const double share = (scheduler_.clock().now() - start_) / seconds_;
    return from_ + (to_ - from_) * easeOut(share);
}

void EaseOutTransition::setTarget(double target, bool animated) {
    if (target == to_ && (frames_ != nullptr || !animated)) {
        if (!animated) {
            frames_.reset();
        }
        return;
    }
    // Read before to_ changes, because value() depends on it. A change of direction at 0.99 then
    // starts from 0.99 without a jump.
    const double shown = value();
    to_ = target;
    if (!animated || shown == target) {
        frames_.reset();
        if (repaint_) {
            repaint_();
        }
        return;
    }
    from_ = shown;
    start_ = scheduler_.clock().now();
    frames_ = scheduler_.scheduleFrames(1.0 / 60.0, [this] {
        if (scheduler_.clock().now() - start_ >= seconds_) {
            frames_.reset();
        }
        if (repaint_) {
            repaint_();
        }
    });
}

} // namespace harlune
