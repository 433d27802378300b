#pragma once
// A fixed-capacity queue between exactly one producing thread and exactly one consuming thread,
// without locks: the slots are allocated once, at construction, and a push or pop only moves one
// element and publishes one index. A push into a full ring fails (the element stays with the
// caller) instead of waiting, so a real-time producer never blocks on a slow consumer.
//
// Threads: `tryPush` on the producer's thread only, `tryPop` and `popAll` on the consumer's
// thread only; `size` from either, as an estimate.

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace harlune {

template <class T> class SpscRing final {
public:
    explicit SpscRing(std::size_t capacity) : slots_(capacity + 1) {}

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const { return slots_.size() - 1; }

    // Moves `value` into the ring; false, with `value` untouched, when the ring is full.
    bool tryPush(T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t next = advance(tail);
        if (next == head_.load(std::memory_order_acquire)) {
            return false;
        }
        slots_[tail] = std::move(value);
        tail_.store(next, std::memory_order_release);
        return true;
    }

    // Moves the oldest element into `out`; false when the ring is empty.
    bool tryPop(T& out) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return false;
        }
        out = std::move(slots_[head]);
        head_.store(advance(head), std::memory_order_release);
        return true;
    }

    // Appends every element queued now to `out`, oldest first.
    template <class Container> void popAll(Container& out) {
        T value;
        while (tryPop(value)) {
            out.push_back(std::move(value));
        }
    }

    std::size_t size() const {
        const std::size_t head = head_.load(std::memory_order_acquire);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        return tail >= head ? tail - head : tail + slots_.size() - head;
    }

private:
    std::size_t advance(std::size_t index) const {
        return index + 1 == slots_.size() ? 0 : index + 1;
    }

    std::vector<T> slots_;
    // Apart, so the two threads do not fight over one cache line.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace harlune
