#include "platform/QtScheduler.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace harlune {

namespace {

using Fire = std::shared_ptr<const std::function<void()>>;

// Whole milliseconds for a QTimer, rounded up so a timer never fires before its deadline;
// negative, NaN and absurdly long delays are held to 0 ms … one day.
std::chrono::milliseconds timerMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(
        static_cast<std::int64_t>(std::ceil(std::fmin(seconds, 86400.0) * 1000.0)));
}

timespec toTimespec(double seconds) {
    const auto nanoseconds = static_cast<std::int64_t>(std::llround(seconds * 1e9));
    return {static_cast<time_t>(nanoseconds / 1'000'000'000),
            static_cast<long>(nanoseconds % 1'000'000'000)};
}

// The timer kinds share this: the handle may be destroyed from within its own firing, so the
// callback runs from a shared copy and a liveness flag is checked before the handle is touched
// again; the Qt object is then deleted on a later turn instead of under its own signal.
class FiringTimer : public Timer {
protected:
    explicit FiringTimer(Fire fire) : fire_(std::move(fire)) {}

    // Runs the callback; false when it destroyed this timer.
    bool runFiring() {
        const std::shared_ptr<bool> alive = alive_;
        const Fire job = fire_;
        firing_ = true;
        (*job)();
        if (!*alive) {
            return false;
        }
        firing_ = false;
        return true;
    }
    // Called first by the destructor of a derived timer.
    template <typename QtObject> void release(QtObject* object) {
        *alive_ = false;
        object->disconnect();
        if (firing_) {
            object->deleteLater();
        } else {
            delete object;
        }
    }

private:
    const Fire fire_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool firing_ = false;
};

// A precise single-shot QTimer; `rearm` decides, before each firing, when it fires next.
class QTimerTimer : public FiringTimer {
protected:
    QTimerTimer(double firstDelay, Fire fire) : FiringTimer(std::move(fire)), timer_(new QTimer) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            rearm(*timer_);
            (void)runFiring();
        });
        timer_->start(timerMilliseconds(firstDelay));
    }
    ~QTimerTimer() override {
        timer_->stop();
        release(timer_);
    }
    virtual void rearm(QTimer& timer) = 0;

private:
    QTimer* const timer_;
};

// One firing after the delay, then repeating at `interval` when one is given.
class QtTimer final : public QTimerTimer {
public:
    QtTimer(double delay, std::optional<double> interval, Fire fire)
        : QTimerTimer(delay, std::move(fire)), interval_(interval) {}

private:
    void rearm(QTimer& timer) override {
        if (interval_ && timer.isSingleShot()) {
            timer.setSingleShot(false);
            timer.start(std::max(timerMilliseconds(*interval_), std::chrono::milliseconds(1)));
        }
    }

    const std::optional<double> interval_;
};

// Deadlines origin + n × interval, met by a single-shot timer re-armed before each firing.
class DeadlineFrameTimer final : public QTimerTimer {
public:
    DeadlineFrameTimer(const Clock& clock, double interval, Fire fire)
        : QTimerTimer(0, std::move(fire)), clock_(clock), interval_(interval),
          origin_(clock.now()) {}

private:
    void rearm(QTimer& timer) override {
        const double now = clock_.now();
        double next = std::floor((now - origin_) / interval_) + 1;
        while (origin_ + next * interval_ <= now) {
            next += 1; // the division may round just below a grid point
        }
        timer.start(timerMilliseconds(origin_ + next * interval_ - now));
    }

    const Clock& clock_;
    const double interval_;
    const double origin_;
};

// A timerfd on CLOCK_MONOTONIC read through a socket notifier: one firing per wake-up, however
// many deadlines passed.
class TimerFdFrameTimer final : public FiringTimer {
public:
    // Takes an armed timerfd.
    TimerFdFrameTimer(int fd, Fire fire)
        : FiringTimer(std::move(fire)), fd_(fd),
          notifier_(new QSocketNotifier(fd, QSocketNotifier::Read)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
            std::uint64_t expirations = 0;
            if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) {
                (void)runFiring();
            }
        });
    }
    ~TimerFdFrameTimer() override {
        notifier_->setEnabled(false);
        release(notifier_);
        ::close(fd_);
    }

private:
    const int fd_;
    QSocketNotifier* const notifier_;
};

} // namespace

QtScheduler::QtScheduler(const Clock& clock)
    : clock_(clock), context_(std::make_unique<QObject>()) {}

QtScheduler::~QtScheduler() = default;

void QtScheduler::post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_.get(), std::move(job), Qt::QueuedConnection);
}

std::unique_ptr<Timer> QtScheduler::schedule(double delay, std::optional<double> interval,
                                             std::function<void()> fire) {
    return std::make_unique<QtTimer>(
        delay, interval, std::make_shared<const std::function<void()>>(std::move(fire)));
}

std::unique_ptr<Timer> QtScheduler::scheduleFrames(double interval, std::function<void()> fire) {
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0 && interval > 0) {
        itimerspec spec{};
        spec.it_interval = toTimespec(interval);
        spec.it_value = {0, 1}; // the first tick on the next turn
        if (::timerfd_settime(fd, 0, &spec, nullptr) == 0) {
            return std::make_unique<TimerFdFrameTimer>(
                fd, std::make_shared<const std::function<void()>>(std::move(fire)));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return scheduleFramesWithoutTimerFd(interval, std::move(fire));
}

std::unique_ptr<Timer> QtScheduler::scheduleFramesWithoutTimerFd(double interval,
                                                                 std::function<void()> fire) {
    return std::make_unique<DeadlineFrameTimer>(
        clock_, interval > 0 ? interval : 1.0 / 60.0,
        std::make_shared<const std::function<void()>>(std::move(fire)));
}

} // namespace harlune
