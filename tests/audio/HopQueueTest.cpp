// The hop road from the audio thread to the output thread: hops of the current stream arrive in
// order across the two threads, hops of a stream that stopped or was replaced never reach the
// engine, and a consumer that stalls makes the audio thread drop hops, never wait.

#include "audio/HopQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace harlune {
namespace {

MicHop numberedHop(int n) {
    MicHop hop;
    hop.levels.onset = n;
    hop.dt = 512.0 / 48000.0;
    return hop;
}

std::vector<int> numbers(const std::vector<MicHop>& hops) {
    std::vector<int> out;
    for (const MicHop& hop : hops) {
        out.push_back(static_cast<int>(hop.levels.onset));
    }
    return out;
}

TEST(HopQueue, HopsOfAStoppedOrReplacedStreamAreLetGo) {
    HopQueue queue;
    EXPECT_FALSE(queue.isCapturing());
    const std::uint64_t first = queue.beginStream();
    EXPECT_TRUE(queue.isCapturing());
    MicHop hop = numberedHop(1);
    ASSERT_TRUE(queue.push(hop, first));
    queue.endStream();
    EXPECT_FALSE(queue.isCapturing());

    const std::uint64_t second = queue.beginStream();
    hop = numberedHop(2);
    ASSERT_TRUE(queue.push(hop, first)) << "a callback of the old stream still running down";
    hop = numberedHop(3);
    ASSERT_TRUE(queue.push(hop, second));
    std::vector<MicHop> drained;
    queue.drain(drained);
    EXPECT_EQ(numbers(drained), std::vector<int>{3});
}

TEST(HopQueue, AFullQueueDropsNewHopsAndCountsThem) {
    HopQueue queue;
    const std::uint64_t stream = queue.beginStream();
    for (int n = 0; n < static_cast<int>(HopQueue::capacity) + 5; ++n) {
        MicHop hop = numberedHop(n);
        (void)queue.push(hop, stream);
    }
    EXPECT_EQ(queue.droppedHops(), 5u);
    std::vector<MicHop> drained;
    queue.drain(drained);
    ASSERT_EQ(drained.size(), HopQueue::capacity);
    EXPECT_EQ(drained.front().levels.onset, 0);
    EXPECT_EQ(drained.back().levels.onset, HopQueue::capacity - 1);
}

TEST(HopQueue, HopsCrossFromTheAudioThreadInOrder) {
    HopQueue queue;
    const std::uint64_t stream = queue.beginStream();
    constexpr int count = 20000;
    std::thread audio([&] {
        for (int n = 0; n < count;) {
            MicHop hop = numberedHop(n);
            if (queue.push(hop, stream)) {
                ++n;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<MicHop> drained;
    while (drained.size() < static_cast<std::size_t>(count)) {
        queue.drain(drained);
    }
    audio.join();
    std::vector<int> expected(count);
    for (int n = 0; n < count; ++n) {
        expected[static_cast<std::size_t>(n)] = n;
    }
    EXPECT_EQ(numbers(drained), expected);
}

} // namespace
} // namespace harlune
