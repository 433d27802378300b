/*
 * Posts jobs through Qt's queued invocation, so even a call from the main thread returns before
 * its job runs; without a context or application the job is dropped.
 */
#include "core/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace harlune {

void postToMainThread(QObject* context, std::function<void()> job) {
    if (context == nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace harlune
