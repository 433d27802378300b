/*
 * Runs a pa_mainloop on its own thread under one recursive lock and lets a callback delay the next
 * look at the sockets. The thread keeps the lock throughout pa_mainloop_run, except that poll,
 * installed as the loop's poll function, gives it up while it sleeps so other threads can get in.
 * A hold set during dispatch is used up by the next poll. The destructor ends either kind of
 * sleep, then joins the thread before freeing what it uses.
 */
#include "platform/PulseLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace harlune {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// No hold reaches further than this, whatever a caller asks for.
constexpr std::int64_t kLongestHoldNanoseconds = kNanosecondsPerSecond;

std::int64_t nanoseconds(const timespec& time) {
    return std::int64_t{time.tv_sec} * kNanosecondsPerSecond + time.tv_nsec;
}

std::int64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return nanoseconds(now);
}

timespec timespecOf(std::int64_t value) {
    return timespec{static_cast<time_t>(value / kNanosecondsPerSecond),
                    static_cast<long>(value % kNanosecondsPerSecond)};
}

} // namespace

std::unique_ptr<PulseLoop> PulseLoop::start(const char* threadName) {
    std::unique_ptr<PulseLoop> loop(new PulseLoop());
    loop->mainloop_ = pa_mainloop_new();
    loop->stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (loop->mainloop_ == nullptr || loop->stopFd_ < 0) {
        return nullptr;
    }
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    // Callbacks that run with the loop's lock held may take it again, as with libpulse's own
    // threaded loop.
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    ::pthread_mutex_init(&loop->mutex_, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
    ::pthread_cond_init(&loop->condition_, nullptr);
    pa_mainloop_set_poll_func(loop->mainloop_, &PulseLoop::pollThunk, loop.get());
    // Set before the thread exists, because run skips the main loop when it finds this false.
    loop->running_ = true;
    loop->thread_ = std::thread([raw = loop.get(), threadName] {
        ::pthread_setname_np(::pthread_self(), threadName);
        raw->run();
    });
    return loop;
}

PulseLoop::~PulseLoop() {
    if (thread_.joinable()) {
        lock();
        running_ = false;
        pa_mainloop_quit(mainloop_, 0);
        unlock();
        // pa_mainloop_quit wakes a poll of the sockets, but a hold watches only stopFd_. Nothing
        // reads the eventfd, so it stays readable and also ends a hold that begins after this
        // write.
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (mainloop_ != nullptr) {
        pa_mainloop_free(mainloop_);
        ::pthread_cond_destroy(&condition_);
        ::pthread_mutex_destroy(&mutex_);
    }
    if (stopFd_ >= 0) {
        ::close(stopFd_);
    }
}

void PulseLoop::lock() {
    ::pthread_mutex_lock(&mutex_);
}

void PulseLoop::unlock() {
    ::pthread_mutex_unlock(&mutex_);
}

// Gives up one level of the recursive lock; a second level would stay held and could block the
// signalling thread. Wake-ups can be spurious, so callers test their condition again.
void PulseLoop::wait() {
    ::pthread_cond_wait(&condition_, &mutex_);
}

void PulseLoop::signal() {
    ::pthread_cond_broadcast(&condition_);
}

bool PulseLoop::inThread() const {
    return thread_.joinable() && ::pthread_equal(threadHandle_.load(), ::pthread_self()) != 0;
}

pa_mainloop_api* PulseLoop::api() {
    return pa_mainloop_get_api(mainloop_);
}

void PulseLoop::holdPollUntil(timespec deadline) {
    hold_ = deadline;
}

void PulseLoop::run() {
    threadHandle_ = ::pthread_self();
    lock();
    int result = 0;
    // If the destructor took the lock first, the loop is never entered.
    if (running_) {
        (void)pa_mainloop_run(mainloop_, &result);
    }
    unlock();
}

int PulseLoop::pollThunk(pollfd* fds, unsigned long count, int timeout, void* self) {
    return static_cast<PulseLoop*>(self)->poll(fds, count, timeout);
}

// Runs with the lock held once, by the loop's thread, between dispatches; releases it while it
// waits, as libpulse's threaded loop does.
int PulseLoop::poll(pollfd* fds, unsigned long count, int timeout) {
    // Taken while still locked, and cleared so that one request delays one poll.
    const std::optional<timespec> hold = std::exchange(hold_, std::nullopt);
    const bool stopping = !running_;
    unlock();
    if (hold && !stopping) {
        const std::int64_t now = monotonicNow();
        std::int64_t until = std::min(nanoseconds(*hold), now + kLongestHoldNanoseconds);
        if (timeout >= 0) {
            // A timer of the loop is due first: hold only until then.
            until = std::min(until, now + std::int64_t{timeout} * 1'000'000);
        }
        if (until > now) {
            pollfd stop{stopFd_, POLLIN, 0};
            const timespec wait = timespecOf(until - now);
            (void)::ppoll(&stop, 1, &wait, nullptr);
            // The time held counts against the loop's timeout: with 20 ms left and 8 ms held, the
            // poll below gets 12 ms. A negative timeout means no limit and stays as it is.
            if (timeout >= 0) {
                const std::int64_t spent = (monotonicNow() - now) / 1'000'000;
                timeout = static_cast<int>(std::max<std::int64_t>(0, timeout - spent));
            }
        }
    }
    const int ready = ::poll(fds, count, timeout);
    // The caller reads errno after a failed poll, and taking the lock could overwrite it.
    const int error = errno;
    lock();
    errno = error;
    return ready;
}

} // namespace harlune
