#include "platform/ThreadPriority.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace harlune::ThreadPriority {

bool makeCurrentThreadRealtime(int priority) {
    sched_param parameters{};
    parameters.sched_priority =
        std::clamp(priority, sched_get_priority_min(SCHED_RR), sched_get_priority_max(SCHED_RR));
    // Children of this thread go back to normal scheduling.
    return pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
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
    call << static_cast<qulonglong>(threadId) << niceLevel;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         done(!finished->isError());
                         finished->deleteLater();
                     });
}

} // namespace harlune::ThreadPriority
