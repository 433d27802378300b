#pragma once
// Paces the repaints of one top-level window to at most one per display frame. Snapshots of the
// output thread, the tiles' fades and the backdrop's flashes each ask for a repaint at their own
// moments; painted one by one they would repaint and flush the window several times within one
// frame of the screen. The pacer lets a repaint through at once when the last one is at least
// most of a frame ago, and otherwise holds it until one frame after the last: whatever else
// asks meanwhile is painted with it, in one pass and one flush.
//
// Qt widgets ask for a repaint by posting one update request to the window and add later
// requests to the pending one until the window has painted; the pacer holds that request back
// and sends it at the frame's time. Exposes and other paints the window system asks for are not
// held.
//
// While a show runs, the output thread's snapshots ask once a frame, and they are what the
// window is for. Held for a frame of the pacer's own, a repaint asked for between two snapshots
// would go a moment before the next one, and that one would then wait a whole frame in turn:
// every snapshot late by most of a frame, and two wake-ups for each. So the snapshots' arrival
// (`frameSourceTicked`) lets a held repaint go when most of a frame has passed, and while they
// come the held repaint waits half a frame longer for them. Main thread only.

#include "core/Clock.h"

#include <QObject>
#include <QTimer>

class QWidget;

namespace harlune {

class FramePacer final : public QObject {
    Q_OBJECT

public:
    // Paces `window`, a top-level widget that outlives the pacer; the frame follows the refresh
    // rate of its screen (60 per second when the screen does not say).
    explicit FramePacer(QWidget& window, const Clock& clock = SteadyClock::shared());
    ~FramePacer() override;

    // Seconds from one frame to the next.
    double frameInterval() const;
    // Replaces the screen's frame (tests).
    void setFrameInterval(double seconds) { interval_ = seconds; }
    // Repaints let through since the pacer began.
    int framesPainted() const { return framesPainted_; }
    // Whether a repaint is being held for the next frame.
    bool isHolding() const { return held_.isActive(); }
    // Milliseconds the held repaint still waits for, if one is held (tests).
    int heldFor() const { return held_.isActive() ? held_.remainingTime() : -1; }

    // A source that asks once a frame has just asked for its repaints.
    void frameSourceTicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintHeld();

    QWidget& window_;
    const Clock& clock_;
    QTimer held_;
    double interval_ = 0;
    double lastFrame_ = -1e300;
    double lastSourceTick_ = -1e300;
    bool releasing_ = false;
    int framesPainted_ = 0;
};

} // namespace harlune
