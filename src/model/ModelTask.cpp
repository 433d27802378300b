/*
 * Runs a coroutine body from a posted callback and wakes whoever awaits its end. The sleep races a
 * timer against cancellation, both ending one shared completion.
 */
#include "model/ModelTask.h"

namespace harlune {

std::shared_ptr<ModelTask> ModelTask::start(Scheduler& scheduler, Body body) {
    std::shared_ptr<ModelTask> task(new ModelTask());
    scheduler.post([task, body = std::move(body)]() mutable { run(task, std::move(body)); });
    return task;
}

QCoro::Task<> ModelTask::run(std::shared_ptr<ModelTask> task, Body body) {
    task->started_ = true;
    // The body is held by value in this coroutine's frame, so its captures stay valid while it is
    // suspended.
    co_await body(task->cancel_);
    task->finished_ = true;
    // A waiter may start new work that replaces this task; `task` keeps it alive meanwhile.
    for (const Completion<std::monostate>& waiter : std::exchange(task->waiters_, {})) {
        // The finished flag is already set and the list swapped out, so a waiter calling done()
        // again completes at once and cannot disturb this loop.
        waiter.complete({});
    }
    emit task->finished();
}

QCoro::Task<> ModelTask::done() {
    Completion<std::monostate> completion;
    if (finished_) {
        completion.complete({});
    } else {
        waiters_.push_back(completion);
    }
    // The static helper owns its completion and needs no access to the task.
    return wait(std::move(completion));
}

QCoro::Task<> ModelTask::wait(Completion<std::monostate> completion) {
    co_await completion;
}

QCoro::Task<SleepResult> cancellableSleep(Scheduler& scheduler, double seconds,
                                          CancelToken cancel) {
    if (cancel.isCancelled()) {
        co_return SleepResult::cancelled;
    }
    Completion<SleepResult> ended;
    const std::unique_ptr<Timer> timer = scheduler.after(seconds, [ended, cancel] {
        // If the timer fires after a cancellation but before its posted completion runs, the
        // result is still cancelled.
        ended.complete(cancel.isCancelled() ? SleepResult::cancelled : SleepResult::elapsed);
    });
    const CancelToken::Subscription onCancel = cancel.onCancel([ended, &scheduler] {
        scheduler.post([ended] { ended.complete(SleepResult::cancelled); });
    });
    co_return co_await ended;
}

} // namespace harlune
