#pragma once
// A named serial work queue: one worker thread runs submitted jobs one at a time, in order.
// It stands in for a serial dispatch queue ("Vantrel.wav-writer", "vantrel.bridge.artnet-udp", …).
// Thread-safe: any thread may submit. Jobs must not call sync() on their own queue.

#include <condition_variable>
#include <deque>
#include <functional>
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

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_; // guarded by mutex_
    bool stopping_ = false;                  // guarded by mutex_
    std::thread worker_;
};

} // namespace harlune
