#pragma once
// The disconnect notice that sign-out and quitting send while the main thread waits. The wait is
// bounded and must not run a nested event loop, so the production adopter sends the notice from a
// worker thread with a network session of its own and blocks the caller on a semaphore; an
// answer that comes after the caller gave up changes nothing. Model tests record the calls.

#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace harlune {

class DisconnectNotifier {
public:
    virtual ~DisconnectNotifier() = default;

    // Sends the disconnect notice for `deviceToken` to `server` and returns once it is answered,
    // successfully or not, or once `timeoutSeconds` have passed. Blocks the calling thread;
    // reports nothing.
    virtual void notifyDisconnect(const QUrl& server, const QString& deviceToken,
                                  double timeoutSeconds) = 0;
};

class WorkerThreadDisconnectNotifier final : public DisconnectNotifier {
public:
    WorkerThreadDisconnectNotifier() = default;
    // Cancels notices still in flight and waits a moment for their threads to end.
    ~WorkerThreadDisconnectNotifier() override;

    WorkerThreadDisconnectNotifier(const WorkerThreadDisconnectNotifier&) = delete;
    WorkerThreadDisconnectNotifier& operator=(const WorkerThreadDisconnectNotifier&) = delete;

    void notifyDisconnect(const QUrl& server, const QString& deviceToken,
                          double timeoutSeconds) override;

    struct Notice;

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Notice>> notices_; // guarded by mutex_
};

} // namespace harlune
