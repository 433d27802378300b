/*
 * Runs jobs one at a time on a single worker thread, in the order they were queued; a repeating
 * job goes ahead of them once it is due. The mutex guards the job list, the repeating job and the
 * stop flag, and is released while a job runs, so a job may queue more work. Destruction waits
 * until the queued jobs have run.
 */
#include "core/SerialQueue.h"

#include <algorithm>

#include <pthread.h>

namespace harlune {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; the label helps in a debugger only.
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock: otherwise the worker could test the flag, miss the notification and
        // then sleep forever.
        stopping_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (isCurrent()) {
        job(); // a nested sync would wait for itself forever
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        job();
        // Holding the lock while notifying keeps the caller from returning and destroying the
        // condition variable, which lives on its stack, too early.
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::startRepeating(std::chrono::nanoseconds period, std::function<void()> job) {
    // A period below 1 ms is raised to it; with zero, a firing would be due on every pass and
    // queued jobs would never run.
    const auto steadyPeriod = std::max<Clock::duration>(
        std::chrono::duration_cast<Clock::duration>(period), std::chrono::milliseconds(1));
    {
        std::lock_guard lock(mutex_);
        repeating_ = std::make_shared<const std::function<void()>>(std::move(job));
        period_ = steadyPeriod;
        nextFiring_ = Clock::now() + steadyPeriod;
    }
    wake_.notify_one();
}

void SerialQueue::stopRepeating() {
    std::lock_guard lock(mutex_);
    // A firing the worker has already taken holds its own reference, so it may still run after
    // this returns.
    repeating_.reset();
}

void SerialQueue::run() {
    for (;;) {
        std::function<void()> job;
        std::shared_ptr<const std::function<void()>> firing;
        {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (repeating_) {
                    const auto now = Clock::now();
                    if (now >= nextFiring_) {
                        firing = repeating_;
                        nextFiring_ += period_;
                        // With a 10 ms period and a firing due at 100, waking at 103 sets the next
                        // to 110; waking at 125 finds 110 already past and sets 135.
                        if (nextFiring_ <= now) {
                            nextFiring_ = now + period_; // late: keep the period, skip the rest
                        }
                        break;
                    }
                }
                if (!jobs_.empty()) {
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                    break;
                }
                if (stopping_) {
                    return; // everything submitted has run
                }
                if (repeating_) {
                    wake_.wait_until(lock, nextFiring_);
                } else {
                    wake_.wait(lock);
                }
            }
        }
        if (firing) {
            (*firing)();
        } else {
            job();
        }
    }
}

} // namespace harlune
