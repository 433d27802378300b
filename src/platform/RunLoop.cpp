/*
 * Blocks the caller for a given time while a nested Qt event loop keeps handling events.
 */
#include "platform/RunLoop.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>

namespace harlune {

void QtRunLoop::runFor(double seconds) {
    if (!(seconds > 0)) {
        return;
    }
    // Rounding up makes 0.0004 s wait 1 ms, and the one-hour cap keeps the int cast in range.
    const double milliseconds = std::ceil(std::fmin(seconds, 3600.0) * 1000.0);
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(milliseconds));
    loop.exec();
}

QtRunLoop& QtRunLoop::shared() {
    static QtRunLoop runLoop;
    return runLoop;
}

} // namespace harlune
