#include "model/DisconnectNotifier.h"

#include "cloud/BridgeAPIClient.h"
#include "cloud/NetworkURLSession.h"
#include "core/CancelToken.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace harlune {

// One notice in flight: its worker thread, a context object living there, and the semaphore the
// caller waits on. The thread object is deleted only once the thread has ended.
struct WorkerThreadDisconnectNotifier::Notice {
    QSemaphore answered;
    std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    QObject* worker = new QObject; // lives on `thread`
    CancelToken cancel;            // cancelled on `thread` only

    ~Notice() {
        if (thread && thread->isFinished()) {
            delete worker;
        } else {
            // Still running (its own last step, or a server that never answered at quit): the
            // thread and its context must outlive this record, so they are left to the process.
            (void)thread.release();
        }
    }

    bool hasEnded() const { return thread && thread->isFinished(); }
};

namespace {

QCoro::Task<> sendNotice(std::shared_ptr<WorkerThreadDisconnectNotifier::Notice> notice,
                         QUrl server, QString deviceToken) {
    auto session = std::make_shared<NetworkURLSession>();
    const BridgeAPIClient client(std::move(server), session);
    (void)co_await client.disconnect(deviceToken, notice->cancel);
    notice->answered.release();
    QThread::currentThread()->quit();
}

} // namespace

WorkerThreadDisconnectNotifier::~WorkerThreadDisconnectNotifier() {
    std::vector<std::shared_ptr<Notice>> notices;
    {
        std::lock_guard lock(mutex_);
        notices.swap(notices_);
    }
    for (const auto& notice : notices) {
        if (notice->hasEnded()) {
            continue;
        }
        // Held weakly: a thread that ends before it runs this leaves it queued, and a strong
        // hold there would keep the notice alive for ever.
        QMetaObject::invokeMethod(
            notice->worker,
            [weak = std::weak_ptr<Notice>(notice)] {
                if (const auto held = weak.lock()) {
                    held->cancel.cancel();
                }
            },
            Qt::QueuedConnection);
        notice->thread->wait(1000);
    }
}

void WorkerThreadDisconnectNotifier::notifyDisconnect(const QUrl& server,
                                                      const QString& deviceToken,
                                                      double timeoutSeconds) {
    auto notice = std::make_shared<Notice>();
    notice->worker->moveToThread(notice->thread.get());
    notice->thread->start();
    QMetaObject::invokeMethod(
        notice->worker, [notice, server, deviceToken] { sendNotice(notice, server, deviceToken); },
        Qt::QueuedConnection);
    {
        std::lock_guard lock(mutex_);
        std::erase_if(notices_, [](const auto& earlier) { return earlier->hasEnded(); });
        notices_.push_back(notice);
    }
    const double milliseconds =
        timeoutSeconds > 0 ? std::ceil(std::fmin(timeoutSeconds, 3600.0) * 1000.0) : 0.0;
    (void)notice->answered.tryAcquire(1, static_cast<int>(milliseconds));
}

} // namespace harlune
