/*
 * Exercises the worker queue and the posting of jobs to the main thread with real threads. Jobs
 * record what they saw in local variables, and the test reads these after a point that orders the
 * two threads: the queue's destruction, a sync call or a join. Repeating jobs have no such point,
 * so they count in atomics and the test polls with a deadline.
 */
#include "core/SerialQueue.h"
#include "core/MainThread.h"
#include "support/EventLoop.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

TEST(SerialQueue, RunsJobsInOrderOnOneThreadAndDrainsOnDestruction) {
    std::vector<int> order;
    std::thread::id firstThread;
    std::atomic<bool> sameThread{true};
    {
        // The queue lives in an inner scope, declared after the variables its jobs write to, so
        // those still exist while its destructor waits.
        SerialQueue queue("test.queue");
        for (int i = 0; i < 100; ++i) {
            // `i` is captured by value, because the loop has moved on by the time the job runs.
            queue.async([&, i] {
                if (i == 0) {
                    firstThread = std::this_thread::get_id();
                } else if (std::this_thread::get_id() != firstThread) {
                    sameThread = false;
                }
                order.push_back(i);
            });
        }
    } // destruction waits for all 100 jobs
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
    EXPECT_TRUE(sameThread);
    EXPECT_NE(firstThread, std::this_thread::get_id());
}

TEST(SerialQueue, SyncWaitsForTheJobAndIsCurrentOnlyOnTheWorker) {
    SerialQueue queue("test.sync");
    int value = 0;
    bool currentInside = false;
    queue.async([&] { value = 1; });
    queue.sync([&] {
        value += 1;
        currentInside = queue.isCurrent();
        queue.sync([&] { value += 10; }); // nested sync on the worker runs inline
    });
    // 1 from the async job, 1 from sync and 10 from the nested call. Any other order would lose an
    // addition to the assignment.
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.sync");
}

TEST(SerialQueue, RepeatingJobFiresOnTheWorkerUntilStopped) {
    SerialQueue queue("test.repeat");
    std::atomic<int> firings{0};
    std::atomic<bool> onWorker{true};
    queue.startRepeating(std::chrono::milliseconds(1), [&] {
        if (!queue.isCurrent()) {
            onWorker = false;
        }
        firings += 1;
    });
    // Other jobs still run in between.
    int jobs = 0;
    for (int i = 0; i < 20; ++i) {
        queue.sync([&] { jobs += 1; });
    }
    EXPECT_EQ(jobs, 20);
    // The deadline only bounds a failing run; normally three firings take a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (firings < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(firings, 3);
    EXPECT_TRUE(onWorker);

    // Stopping on the worker means that no firing is under way when sync returns, so the count
    // read next is final.
    queue.sync([&] { queue.stopRepeating(); });
    const int stoppedAt = firings;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(firings, stoppedAt);
}

TEST(SerialQueue, RepeatingJobCanStopItselfAndIsReplacedByANewOne) {
    SerialQueue queue("test.repeat");
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    queue.startRepeating(std::chrono::milliseconds(1), [&] {
        first += 1;
        queue.stopRepeating();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Time for some thirty more periods, had the job not stopped itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(first, 1);

    // Replaced inside a job, so the worker cannot fire the first one in between.
    queue.sync([&] {
        queue.startRepeating(std::chrono::milliseconds(1), [&] { second += 1; });
        queue.startRepeating(std::chrono::hours(1), [&] { first += 100; });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(second, 0) << "the replaced job never fires";
    EXPECT_EQ(first, 1) << "an hour has not passed";
}

TEST(MainThread, PostedJobRunsOnTheMainThreadAndIsDroppedWithItsContext) {
    auto live = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    std::atomic<bool> ranLive{false};
    std::atomic<bool> ranGone{false};
    std::atomic<bool> onMain{false};
    EXPECT_TRUE(isMainThread());

    std::thread worker([&] {
        EXPECT_FALSE(isMainThread());
        postToMainThread(live.get(), [&] {
            onMain = isMainThread();
            ranLive = true;
        });
        postToMainThread(gone.get(), [&] { ranGone = true; });
    });
    // Joined first, so both jobs are posted but still waiting when the second context is
    // destroyed.
    worker.join();
    gone.reset();

    EXPECT_TRUE(test::processEventsUntil([&] { return ranLive.load(); }));
    // One more pass gives a job that was wrongly kept the chance to run before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(ranGone);
}

} // namespace
} // namespace harlune
