#include "support/ThreadPoolTasks.h"

#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

std::atomic<std::uint64_t> started{0};

using Start = void (*)(QThreadPool*, std::function<void()>, int);

// QtCore's own definition, found past this executable in the lookup order.
Start qtStart() {
    static const Start start = [] {
        void* symbol = dlsym(RTLD_NEXT, "_ZN11QThreadPool5startESt8functionIFvvEEi");
        if (symbol == nullptr) {
            std::fprintf(stderr, "QThreadPool::start is not exported by QtCore: %s\n", dlerror());
            std::abort();
        }
        return reinterpret_cast<Start>(symbol);
    }();
    return start;
}

} // namespace

namespace harlune::bench {

std::uint64_t threadPoolTasksStarted() {
    return started.load(std::memory_order_relaxed);
}

} // namespace harlune::bench

// Takes the place of QtCore's definition for every caller in the process (see the header).
void QThreadPool::start(std::function<void()> functionToRun, int priority) {
    started.fetch_add(1, std::memory_order_relaxed);
    qtStart()(this, std::move(functionToRun), priority);
}
