// The model's time and task machinery in virtual time: the virtual scheduler the model tests run
// on, deferred task starts, cancellation, the awaitable end of a task, the cancellable sleep, and
// requests answered in any order.

#include "model/ModelTask.h"
#include "support/PendingURLSession.h"
#include "support/VirtualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace harlune {
namespace {

using test::PendingURLSession;
using test::VirtualScheduler;

// --- Virtual scheduler

TEST(VirtualScheduler, NothingRunsUntilTheTestRunsItAndPostsKeepTheirOrder) {
    VirtualScheduler scheduler;
    std::vector<int> ran;
    scheduler.post([&] { ran.push_back(1); });
    // The nested post is made while the queue is being drained, yet one runPending() call still
    // runs it: draining goes on until nothing is left, with new work joining the back. So 4 comes
    // after 3, although it was posted before 3 ran.
    scheduler.post([&] {
        ran.push_back(2);
        scheduler.post([&] { ran.push_back(4); }); // queued behind what is already there
    });
    scheduler.post([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(scheduler.postedCount(), 3);

    scheduler.runPending();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(scheduler.postedCount(), 0);
}

TEST(VirtualScheduler, TimersFireAtTheirDeadlinesOnTheClock) {
    VirtualScheduler scheduler;
    const double start = scheduler.now();
    std::vector<double> oneShot;
    std::vector<double> repeating;
    // The returned handle owns the timer and resetting it cancels the firing, so both handles are
    // held in locals for the whole test.
    const auto once = scheduler.after(0.5, [&] { oneShot.push_back(scheduler.now() - start); });
    const auto every =
        scheduler.every(1.0, 0.25, [&] { repeating.push_back(scheduler.now() - start); });

    // Stops just short of the 0.5 s deadline to catch an early firing; the next step covers the
    // rest, so the clock has moved 2.0 s in total.
    scheduler.advance(0.4999);
    EXPECT_TRUE(oneShot.empty());
    scheduler.advance(2.0 - 0.4999);
    EXPECT_EQ(oneShot, std::vector<double>{0.5});
    // The repeating timer fires at 1.0, 1.25, 1.5, 1.75 and 2.0 s. The fifth lies exactly on the
    // end of the advance, so a deadline equal to the target time counts as due.
    ASSERT_EQ(repeating.size(), 5u);
    for (std::size_t i = 0; i < repeating.size(); ++i) {
        EXPECT_DOUBLE_EQ(repeating[i], 1.0 + 0.25 * static_cast<double>(i));
    }
    EXPECT_DOUBLE_EQ(scheduler.now() - start, 2.0);
    EXPECT_EQ(scheduler.timerCount(), 1) << "the fired one-shot is no longer a live timer";
}

TEST(VirtualScheduler, AStalledThreadGetsOneFiringAndTheGridIsKept) {
    VirtualScheduler scheduler;
    const double start = scheduler.now();
    std::vector<double> frames;
    const auto timer =
        scheduler.scheduleFrames(1.0 / 60.0, [&] { frames.push_back(scheduler.now() - start); });
    scheduler.runPending();
    ASSERT_EQ(frames.size(), 1u) << "the frame timer fires on the next turn";
    EXPECT_EQ(frames[0], 0.0);

    // The clock jumps over 120 frame deadlines (2.0 s at 1/60 s each) with no turn in between. The
    // single firing that follows reads 2.0, the time it really ran, not the time of the first
    // missed deadline.
    scheduler.stall(2.0);
    scheduler.runPending();
    ASSERT_EQ(frames.size(), 2u) << "missed deadlines are not made up";
    EXPECT_DOUBLE_EQ(frames[1], 2.0);

    scheduler.advance(1.0 / 60.0);
    ASSERT_EQ(frames.size(), 3u);
    // 2.0 s is frame 120, so the next is frame 121. The tolerance absorbs the rounding of 1/60,
    // which has no exact binary form.
    EXPECT_NEAR(frames[2], 121.0 / 60.0, 1e-9) << "the next firing is back on the 1/60 s grid";
}

TEST(VirtualScheduler, ATimerMayBeDestroyedFromItsOwnFiringAndThenNeverFires) {
    VirtualScheduler scheduler;
    int fired = 0;
    // Declared before the callback that captures it by reference, since the callback resets the
    // very pointer that owns it.
    std::unique_ptr<Timer> timer;
    timer = scheduler.every(0.1, 0.1, [&] {
        ++fired;
        // Must stay the last statement: destroying the timer may destroy this closure with it, so
        // no capture may be used afterwards.
        timer.reset();
    });
    scheduler.advance(1.0);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler.timerCount(), 0);

    auto dropped = scheduler.after(0.1, [&] { ++fired; });
    dropped.reset();
    scheduler.advance(1.0);
    EXPECT_EQ(fired, 1);
}

// --- Model tasks

struct Probe {
    std::vector<QString> steps;
    // Empty until the sleep returns, which lets a test tell "still sleeping" from either result.
    std::optional<SleepResult> slept;
    std::optional<CloudResult<URLData>> answer;
};

// The coroutine outlives the call that creates it, so the token is taken by value and lives in its
// frame. The probe and the scheduler are only pointed to and must outlive the task; the tests
// declare them first, so they are destroyed last.
QCoro::Task<> sleepingBody(Probe* probe, Scheduler* scheduler, double seconds, CancelToken cancel) {
    probe->steps.push_back(QStringLiteral("started"));
    probe->slept = co_await cancellableSleep(*scheduler, seconds, cancel);
    // Taken from the token, not from the sleep's result, so the two are checked independently.
    probe->steps.push_back(cancel.isCancelled() ? QStringLiteral("cancelled")
                                                : QStringLiteral("woke"));
}

// The address is passed by value because callers hand in a temporary, which would be gone by the
// time the coroutine resumes.
QCoro::Task<> requestingBody(Probe* probe, URLRequestPerforming* session, QUrl url,
                             CancelToken cancel) {
    URLRequest request;
    request.url = std::move(url);
    probe->answer.emplace(co_await session->data(request, cancel));
}

// Holding the shared pointer in the frame keeps the awaited task alive for as long as this one
// waits on it.
QCoro::Task<> awaitingBody(Probe* probe, std::shared_ptr<ModelTask> other) {
    co_await other->done();
    probe->steps.push_back(QStringLiteral("other done"));
}

TEST(ModelTask, StartsOnALaterTurnAndSaysWhenItHasFinished) {
    VirtualScheduler scheduler;
    Probe probe;
    // The lambda is no coroutine itself: it only calls one and returns its task. The body
    // therefore never reads the lambda's captures after a suspension.
    const auto task = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return sleepingBody(&probe, &scheduler, 0.5, std::move(cancel));
    });
    // Attached after start() and still in time, because the body cannot run before the scheduler's
    // next turn.
    QSignalSpy finished(task.get(), &ModelTask::finished);
    EXPECT_FALSE(task->hasStarted()) << "the caller finishes its own work first";
    EXPECT_TRUE(probe.steps.empty());

    scheduler.runPending();
    EXPECT_TRUE(task->hasStarted());
    EXPECT_EQ(probe.steps, std::vector<QString>{"started"});
    EXPECT_FALSE(task->isFinished());

    scheduler.advance(0.5);
    EXPECT_EQ(probe.slept, SleepResult::elapsed);
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(finished.count(), 1);
}

TEST(ModelTask, DoneCanBeAwaitedBeforeAndAfterTheEnd) {
    VirtualScheduler scheduler;
    Probe sleeper;
    Probe waiter;
    Probe lateWaiter;
    const auto task = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return sleepingBody(&sleeper, &scheduler, 1.0, std::move(cancel));
    });
    const auto waiting =
        ModelTask::start(scheduler, [&](CancelToken) { return awaitingBody(&waiter, task); });
    // This advance also starts both tasks, so the sleep is due at 1.0 s: 0.9 falls short, the next
    // 0.1 reaches it, and the waiter resumes within that same advance.
    scheduler.advance(0.9);
    EXPECT_TRUE(waiter.steps.empty());
    scheduler.advance(0.1);
    EXPECT_EQ(waiter.steps, std::vector<QString>{"other done"});
    EXPECT_TRUE(waiting->isFinished());

    const auto late =
        ModelTask::start(scheduler, [&](CancelToken) { return awaitingBody(&lateWaiter, task); });
    scheduler.runPending();
    EXPECT_EQ(lateWaiter.steps, std::vector<QString>{"other done"}) << "already over: at once";
}

TEST(ModelTask, CancellingEndsTheSleepOnTheNextTurnWithTheCancelledResult) {
    VirtualScheduler scheduler;
    Probe probe;
    const auto task = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return sleepingBody(&probe, &scheduler, 30.0, std::move(cancel));
    });
    scheduler.advance(1.0);
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(probe.slept.has_value()) << "never inside the cancel() call";

    // The clock stays at 1.0 s here, 29 s before the sleep's deadline, so only the cancellation
    // can have ended it.
    scheduler.runPending();
    EXPECT_EQ(probe.slept, SleepResult::cancelled);
    EXPECT_EQ(probe.steps, (std::vector<QString>{"started", "cancelled"}));
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(scheduler.timerCount(), 0) << "the sleep's timer went with it";
}

TEST(ModelTask, ATaskCancelledBeforeItStartsStillRunsItsBodyAndSeesTheCancellation) {
    VirtualScheduler scheduler;
    Probe probe;
    const auto task = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return sleepingBody(&probe, &scheduler, 1.0, std::move(cancel));
    });
    // The body is not skipped, so code may rely on it to run its own clean-up. It enters the sleep
    // with a token already cancelled and leaves without the clock moving.
    task->cancel();
    scheduler.runPending();
    EXPECT_EQ(probe.slept, SleepResult::cancelled);
    EXPECT_EQ(probe.steps, (std::vector<QString>{"started", "cancelled"}));
    EXPECT_TRUE(task->isFinished());
}

TEST(CancellableSleep, AZeroDelayEndsOnTheNextTurnAndACancelAfterTheEndChangesNothing) {
    VirtualScheduler scheduler;
    Probe probe;
    const auto task = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return sleepingBody(&probe, &scheduler, 0.0, std::move(cancel));
    });
    scheduler.runPending();
    EXPECT_EQ(probe.slept, SleepResult::elapsed);
    task->cancel();
    scheduler.runPending();
    EXPECT_EQ(probe.slept, SleepResult::elapsed);
}

// --- Requests answered in any order

TEST(PendingURLSession, RequestsWaitAndAreAnsweredInAnyOrder) {
    VirtualScheduler scheduler;
    PendingURLSession session(scheduler);
    Probe first;
    Probe second;
    const auto a = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return requestingBody(&first, &session, QUrl("https://cloud.test/api/first"),
                              std::move(cancel));
    });
    const auto b = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return requestingBody(&second, &session, QUrl("https://cloud.test/api/second"),
                              std::move(cancel));
    });
    // Runs both bodies up to their await; before this turn neither request has reached the
    // session.
    scheduler.runPending();
    ASSERT_EQ(session.pendingCount(), 2);
    const std::optional<int> firstId = session.findPending("GET", "api/first");
    const std::optional<int> secondId = session.findPending("GET", "api/second");
    ASSERT_TRUE(firstId && secondId);

    // An answer resumes the waiting coroutine inside this call, so the probe is filled without
    // another turn. A cancellation, by contrast, is delivered on the next turn.
    ASSERT_TRUE(session.answer(*secondId, 200, "two"));
    ASSERT_TRUE(second.answer && second.answer->ok());
    EXPECT_EQ(second.answer->value().body, "two");
    EXPECT_EQ(second.answer->value().response.httpStatusCode, 200);
    EXPECT_FALSE(first.answer.has_value());

    // A 503 is still a value carrying a status code, not an error result.
    ASSERT_TRUE(session.answer(*firstId, 503));
    EXPECT_EQ(first.answer->value().response.httpStatusCode, 503);
    EXPECT_FALSE(session.answer(*firstId, 200)) << "answered once only";
    // The list of requests keeps answered ones too, unlike the pending count.
    EXPECT_EQ(session.requests().size(), 2);
}

TEST(PendingURLSession, ACancelledRequestEndsCancelledOnTheNextTurnAndIsNoLongerPending) {
    VirtualScheduler scheduler;
    PendingURLSession session(scheduler);
    Probe probe;
    const auto task = ModelTask::start(scheduler, [&](CancelToken cancel) {
        return requestingBody(&probe, &session, QUrl("https://cloud.test/api/x"),
                              std::move(cancel));
    });
    scheduler.runPending();
    ASSERT_EQ(session.pendingCount(), 1);
    // Read while the request is still pending, since cancelling removes it from this list.
    const int id = session.pendingIds().front();

    // Cancelling takes effect in two stages: the session drops the request at once, while the
    // coroutine gets its result only on the next turn.
    task->cancel();
    EXPECT_EQ(session.pendingCount(), 0);
    EXPECT_EQ(session.cancelledCount(), 1);
    EXPECT_FALSE(probe.answer.has_value());
    scheduler.runPending();
    ASSERT_TRUE(probe.answer.has_value());
    EXPECT_TRUE(probe.answer->error().isCancelled());
    // A late answer to a cancelled request is refused, so the finished coroutine is not resumed a
    // second time.
    EXPECT_FALSE(session.answer(id, 200));
}

} // namespace
} // namespace harlune
