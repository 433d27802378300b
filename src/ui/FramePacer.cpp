#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace harlune {

namespace {

// A repaint asked for this share of a frame after the last one still goes at once: the moments
// of the asking (a snapshot's arrival, a timer) waver by a millisecond or two around the frame.
constexpr double kEarlyShare = 0.2;
constexpr double kDefaultRate = 60.0;
// While the frame source ticks, a held repaint waits this share of a frame past the frame for
// it; a source that stopped (no tick for two frames) no longer delays anything.
constexpr double kSourceGraceShare = 0.5;
constexpr double kSourceQuietFrames = 2.0;

} // namespace

FramePacer::FramePacer(QWidget& window, const Clock& clock)
    : QObject(&window), window_(window), clock_(clock) {
    held_.setSingleShot(true);
    held_.setTimerType(Qt::PreciseTimer);
    connect(&held_, &QTimer::timeout, this, &FramePacer::paintHeld);
    window_.installEventFilter(this);
}

// A filter that goes away is dropped from the window's filters by Qt itself.
FramePacer::~FramePacer() = default;

double FramePacer::frameInterval() const {
    if (interval_ > 0) {
        return interval_;
    }
    const QWindow* handle = window_.windowHandle();
    const QScreen* screen = handle != nullptr ? handle->screen() : nullptr;
    const double rate = screen != nullptr ? screen->refreshRate() : 0.0;
    return 1.0 / (rate >= 1.0 ? rate : kDefaultRate);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::UpdateRequest) {
        return QObject::eventFilter(watched, event);
    }
    const double now = clock_.now();
    const double interval = frameInterval();
    if (releasing_ || now - lastFrame_ >= interval * (1.0 - kEarlyShare)) {
        held_.stop();
        lastFrame_ = now;
        ++framesPainted_;
        return false;
    }
    // Too soon: the window keeps what is dirty and adds to it until the held request goes.
    if (!held_.isActive()) {
        const bool sourceTicks = now - lastSourceTick_ <= kSourceQuietFrames * interval;
        const double wait =
            lastFrame_ + interval * (sourceTicks ? 1.0 + kSourceGraceShare : 1.0) - now;
        held_.start(std::max(0, int(std::ceil(wait * 1000.0))));
    }
    return true;
}

void FramePacer::frameSourceTicked() {
    const double now = clock_.now();
    lastSourceTick_ = now;
    if (held_.isActive() && now - lastFrame_ >= frameInterval() * (1.0 - kEarlyShare)) {
        held_.stop();
        paintHeld();
    }
}

void FramePacer::paintHeld() {
    releasing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window_, &request);
    releasing_ = false;
}

} // namespace harlune
