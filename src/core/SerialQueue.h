#pragma once
// A named serial work queue: one worker thread runs submitted jobs one at a time, in order.
// It stands in for a serial dispatch queue ("Vantrel.wav-writer", "vantrel.bridge.artnet-udp", …).
// It can also run one repeating job on a steady period between the others, as a timer source
// targeting the queue would; with none set, an idle worker sleeps until a job is submitted.
// Thread-safe: any thread may submit. Jobs must not call sync() on their own queue.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace harlune {

class SerialQueue final {
public:
    explicit SerialQueue(std::string label);
    // Runs every job already submitted, then joins the worker.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues a job and returns at once.
    void async(std::function<void()> job);
    // Queues a job and waits until it has run. Must not be called from this queue's own worker.
    void sync(const std::function<void()>& job);
    // True when called from this queue's worker thread.
    bool isCurrent() const;

    // Runs `job` on the worker every `period` (first one period from now), between other jobs,
    // never during one; a firing that comes late is not made up. Replaces a repeating job set
    // before. `period` is at least a millisecond.
    void startRepeating(std::chrono::nanoseconds period, std::function<void()> job);
    // No firing starts after this returns.
    // @warning a firing already running on the worker may still be finishing when this is called
    // from another thread; called from a job of this queue (the repeating job included), it is
    // exact.
    void stopRepeating();

private:
    using Clock = std::chrono::steady_clock;

    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_; // guarded by mutex_
    bool stopping_ = false;                  // guarded by mutex_
    // Shared so that a firing keeps its job alive while another thread replaces or stops it.
    std::shared_ptr<const std::function<void()>> repeating_; // guarded by mutex_
    Clock::duration period_{};                               // guarded by mutex_
    Clock::time_point nextFiring_;                           // guarded by mutex_
    std::thread worker_;
};

} // namespace harlune
