/*
 * Raises thread scheduling by three routes: a pthread call for the calling thread, a walk over
 * /proc/self/task for helper threads picked by name, and an asynchronous D-Bus request for a nice
 * level. Both real-time routes clamp the priority and set the reset-on-fork flag. Refusals come
 * back as false or as a lower count.
 */
#include "platform/ThreadPriority.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harlune::ThreadPriority {

bool makeCurrentThreadRealtime(int priority) {
    sched_param parameters{};
    // Linux allows 1 to 99 for SCHED_RR, so 0 becomes 1 here instead of making the call fail.
    parameters.sched_priority =
        std::clamp(priority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
    // Children of this thread go back to normal scheduling.
    return pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
}

bool isScriptEngineHelperName(const char* threadName) {
    // The engine's own names; the kernel keeps 15 characters of them, the engine decides which
    // (for the collector it keeps the end: "ollector Thread").
    static constexpr std::string_view helpers[] = {"HeapHelper", "JITWorker",
                                                   "JSC Heap Collector Thread"};
    const std::string_view name(threadName);
    // The search below looks for the thread's name inside the helper names, so that a truncated
    // piece still matches. Without a minimum length an empty name, or a plain "Thread", would
    // match too.
    if (name.size() < 8) {
        return false;
    }
    return std::any_of(std::begin(helpers), std::end(helpers), [name](std::string_view helper) {
        return helper.find(name) != std::string_view::npos;
    });
}

int raiseScriptEngineHelpers(int priority) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    sched_param parameters{};
    parameters.sched_priority =
        std::clamp(priority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
    int raised = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const pid_t thread = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // A thread may end between the directory read and this one. Its name can then not be read
        // and it is skipped.
        if (thread <= 0 || !std::getline(comm, name) || !isScriptEngineHelperName(name.c_str())) {
            continue;
        }
        const int policy = ::sched_getscheduler(thread);
        // The kernel reports the reset-on-fork flag together with the policy, so it is masked off
        // before comparing. Otherwise threads raised by an earlier call would be set and counted
        // again.
        if (policy < 0 || (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR ||
            (policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) {
            continue;
        }
        if (::sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) {
            raised += 1;
        }
    }
    ::closedir(tasks);
    return raised;
}

void requestHighPriority(long threadId, int niceLevel, std::function<void(bool granted)> done) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || threadId <= 0) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.RealtimeKit1"),
        QStringLiteral("/org/freedesktop/RealtimeKit1"),
        QStringLiteral("org.freedesktop.RealtimeKit1"), QStringLiteral("MakeThreadHighPriority"));
    // The argument types make up the D-Bus signature, an unsigned 64-bit id and a signed 32-bit
    // level, so the cast matters.
    call << static_cast<qulonglong>(threadId) << niceLevel;
    // No reply within 2000 ms counts as an error, so `done` then gets false.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         done(!finished->isError());
                         // The watcher is still emitting its signal here, so its deletion is left
                         // to the event loop.
                         finished->deleteLater();
                     });
}

} // namespace harlune::ThreadPriority
