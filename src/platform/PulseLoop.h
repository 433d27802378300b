#pragma once
// libpulse's main loop on a thread of its own, as its threaded main loop runs it — one lock,
// held by the loop's thread while it dispatches and by any other thread while it touches the
// connection, with wait and signal on it — and one addition: from inside a callback the loop can
// be told not to look at the server's sockets again before a given time.
//
// That is how the capture keeps to one wake-up per analysed hop. The server hands a record stream
// every piece its source delivers (a few milliseconds each, whatever the fragment size asked
// for), and a thread that waits on the socket wakes for each one. A hop is only complete once its
// 512th frame has arrived, so the capture holds the loop until then: the pieces wait in the
// server's shared ring, which the server fills without waking anyone, and are taken together.
//
// Threads: `lock`, `unlock`, `wait`, `signal`, `inThread` and `api` from any thread (`wait` with
// the lock held once); `holdPollUntil` on the loop's own thread only, in a callback.

#include <pulse/mainloop.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include <pthread.h>

struct pollfd;

namespace harlune {

class PulseLoop final {
public:
    // The loop, running on a thread named `threadName`; nothing when it cannot be made.
    static std::unique_ptr<PulseLoop> start(const char* threadName);
    // Stops the loop and joins its thread. Not with the lock held.
    ~PulseLoop();

    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    void lock();
    void unlock();
    // Releases the lock until `signal`, then takes it again.
    void wait();
    void signal();
    bool inThread() const;
    pa_mainloop_api* api();

    // The next poll of the server's sockets waits until `deadline` on the monotonic clock (at most
    // a second ahead); the loop's timers due before it and a stop are not held back.
    void holdPollUntil(timespec deadline);

private:
    PulseLoop() = default;
    void run();
    int poll(pollfd* fds, unsigned long count, int timeout);
    static int pollThunk(pollfd* fds, unsigned long count, int timeout, void* self);

    pa_mainloop* mainloop_ = nullptr;
    pthread_mutex_t mutex_{};
    pthread_cond_t condition_{};
    int stopFd_ = -1;              // an eventfd written once, to end a hold at stop
    std::optional<timespec> hold_; // guarded by the lock
    std::thread thread_;
    std::atomic<pthread_t> threadHandle_{};
    std::atomic<bool> running_{false};
};

} // namespace harlune
