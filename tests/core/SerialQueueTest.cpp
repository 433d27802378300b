#include "core/MainThread.h"
#include "core/SerialQueue.h"
#include "support/EventLoop.h"

#include <QObject>

#include <atomic>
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
        SerialQueue queue("test.queue");
        for (int i = 0; i < 100; ++i) {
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
    EXPECT_EQ(value, 12);
    EXPECT_TRUE(currentInside);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "test.sync");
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
    worker.join();
    gone.reset();

    EXPECT_TRUE(test::processEventsUntil([&] { return ranLive.load(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(ranGone);
}

} // namespace
} // namespace harlune
