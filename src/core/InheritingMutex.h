#pragma once
// A mutex whose holder is raised to the priority of the highest thread waiting for it. Locks that
// the real-time output thread shares with ordinary threads use it: otherwise a main thread
// preempted while it holds one (on a busy machine, for tens of milliseconds) would hold the
// lights back with it. Use it like std::mutex, with std::lock_guard. Never copied or moved.

#include <pthread.h>

namespace harlune {

class InheritingMutex final {
public:
    InheritingMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&mutex_); }

    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

} // namespace harlune
