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

// Shared by the timer kinds: the handle may be destroyed from within its own firing, so the
// callback runs from a local copy and checks a liveness flag before touching the handle again;
// the Qt object is then deleted on a later turn instead of under its own signal.
class FiringGuard {
public:
    bool firing() const { return firing_; }

    template <typename Self> static void run(Self* self, const Fire& fire) {
        const std::shared_ptr<bool> alive = self->alive_;
        const Fire job = fire;
        self->guard_.firing_ = true;
        (*job)();
        if (*alive) {
            self->guard_.firing_ = false;
        }
    }

private:
    bool firing_ = false;
};

template <typename QtObject> void release(QtObject* object, bool firing) {
    if (firing) {
        object->deleteLater();
    } else {
        delete object;
    }
}

class QtTimer final : public Timer {
public:
    QtTimer(double delay, std::optional<double> interval, Fire fire)
        : interval_(interval), fire_(std::move(fire)), timer_(new QTimer) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { onTimeout(); });
        timer_->start(timerMilliseconds(delay));
    }
    ~QtTimer() override {
        *alive_ = false;
        timer_->stop();
        timer_->disconnect();
        release(timer_, guard_.firing());
    }

private:
    friend class FiringGuard;

    void onTimeout() {
        if (interval_ && timer_->isSingleShot()) {
            timer_->setSingleShot(false);
            timer_->start(std::max(timerMilliseconds(*interval_), std::chrono::milliseconds(1)));
        }
        FiringGuard::run(this, fire_);
    }

    const std::optional<double> interval_;
    const Fire fire_;
    QTimer* const timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    FiringGuard guard_;
};

class TimerFdFrameTimer final : public Timer {
public:
    // Takes an armed timerfd.
    TimerFdFrameTimer(int fd, Fire fire)
        : fd_(fd), fire_(std::move(fire)),
          notifier_(new QSocketNotifier(fd, QSocketNotifier::Read)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_,
                         [this] { onReadable(); });
    }
    ~TimerFdFrameTimer() override {
        *alive_ = false;
        notifier_->setEnabled(false);
        notifier_->disconnect();
        release(notifier_, guard_.firing());
        ::close(fd_);
    }

private:
    friend class FiringGuard;

    void onReadable() {
        // Reading takes every expiration since the last wake-up at once: one tick per wake-up.
        std::uint64_t expirations = 0;
        if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations) {
            return;
        }
        FiringGuard::run(this, fire_);
    }

    const int fd_;
    const Fire fire_;
    QSocketNotifier* const notifier_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    FiringGuard guard_;
};

// Deadlines origin + n × interval, met by a single-shot timer re-armed after each firing.
class DeadlineFrameTimer final : public Timer {
public:
    DeadlineFrameTimer(const Clock& clock, double interval, Fire fire)
        : clock_(clock), interval_(interval), origin_(clock.now()), fire_(std::move(fire)),
          timer_(new QTimer) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { onTimeout(); });
        timer_->start(0);
    }
    ~DeadlineFrameTimer() override {
        *alive_ = false;
        timer_->stop();
        timer_->disconnect();
        release(timer_, guard_.firing());
    }

private:
    friend class FiringGuard;

    void onTimeout() {
        const double now = clock_.now();
        double next = std::floor((now - origin_) / interval_) + 1;
        while (origin_ + next * interval_ <= now) {
            next += 1; // the division may round just below a grid point
        }
        timer_->start(timerMilliseconds(origin_ + next * interval_ - now));
        FiringGuard::run(this, fire_);
    }

    const Clock& clock_;
    const double interval_;
    const double origin_;
    const Fire fire_;
    QTimer* const timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    FiringGuard guard_;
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
