#pragma once
// The application model's background tasks. A `ModelTask` runs one coroutine, a member function
// of the model that takes the task's `CancelToken`:
//
//     autoConnectTask = ModelTask::start(scheduler(), [this](CancelToken cancel) {
//         return runAutoConnect(std::move(cancel));
//     });
//
// The start is deferred to a later turn of the event loop (through the scheduler), so the caller
// finishes what it is doing first. `cancel()` marks the task cancelled and aborts what it awaits
// (requests, sleeps); the body still runs to its end, and after every `co_await` it checks a
// `TaskGuard` and returns at once, silently, when the model is gone or the task was cancelled.
// `done()` waits for the body to end; `finished` is emitted when it has.
//
// `cancellableSleep` is the one way a model coroutine waits for time: it ends after the delay,
// or early with the distinct `cancelled` result when the token is cancelled.
//
// Main thread only.

#include "core/CancelToken.h"
#include "core/Completion.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace harlune {

class ModelTask final : public QObject {
    Q_OBJECT

public:
    using Body = std::function<QCoro::Task<>(CancelToken)>;

    // Runs `body` on a later turn of `scheduler`'s event loop. The task keeps itself alive until
    // the body ends; a task whose scheduler goes away before that turn never starts.
    [[nodiscard]] static std::shared_ptr<ModelTask> start(Scheduler& scheduler, Body body);

    ModelTask(const ModelTask&) = delete;
    ModelTask& operator=(const ModelTask&) = delete;

    // Cancels the token: awaited requests and sleeps end at once with their cancelled result.
    // Later calls do nothing.
    void cancel() { cancel_.cancel(); }
    bool isCancelled() const { return cancel_.isCancelled(); }
    const CancelToken& cancelToken() const { return cancel_; }

    bool hasStarted() const { return started_; }
    bool isFinished() const { return finished_; }

    // Completes when the body has ended (at once when it already has).
    QCoro::Task<> done();

signals:
    void finished();

private:
    ModelTask() = default;
    static QCoro::Task<> run(std::shared_ptr<ModelTask> task, Body body);
    static QCoro::Task<> wait(Completion<std::monostate> completion);

    CancelToken cancel_;
    bool started_ = false;
    bool finished_ = false;
    std::vector<Completion<std::monostate>> waiters_;
};

// What a model coroutine checks after every `co_await`: go on only while the owner still exists
// and the task was not cancelled.
class TaskGuard final {
public:
    TaskGuard(QObject* owner, CancelToken cancel) : owner_(owner), cancel_(std::move(cancel)) {}
    bool shouldStop() const { return owner_.isNull() || cancel_.isCancelled(); }

private:
    QPointer<QObject> owner_;
    CancelToken cancel_;
};

enum class SleepResult {
    elapsed,   // the whole delay passed
    cancelled, // the token was cancelled first (or already was)
};

// Waits `seconds` on `scheduler`'s clock. A cancellation ends the wait on the scheduler's next
// turn, never inside the `cancel()` call. `scheduler` must outlive the wait.
QCoro::Task<SleepResult> cancellableSleep(Scheduler& scheduler, double seconds, CancelToken cancel);

} // namespace harlune
