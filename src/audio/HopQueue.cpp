/*
 * Stamps each hop with its stream's number and compares it on draining, so starting or ending a
 * stream outdates queued hops without touching the ring.
 */
#include "audio/HopQueue.h"

namespace harlune {

HopQueue::HopQueue() : ring_(capacity) {}

std::uint64_t HopQueue::beginStream() {
    const std::uint64_t stream = stream_.fetch_add(1, std::memory_order_acq_rel) + 1;
    capturing_.store(true, std::memory_order_release);
    return stream;
}

void HopQueue::endStream() {
    capturing_.store(false, std::memory_order_release);
    // Starting from 0, a start gives 1, this stop 2, the next start 3.
    stream_.fetch_add(1, std::memory_order_acq_rel);
}

bool HopQueue::push(MicHop& hop, std::uint64_t stream) {
    // The hop is moved out even when the push then fails.
    Entry entry{std::move(hop), stream};
    if (ring_.tryPush(entry)) {
        return true;
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void HopQueue::drain(std::vector<MicHop>& out) {
    const std::uint64_t current = stream_.load(std::memory_order_acquire);
    Entry entry;
    while (ring_.tryPop(entry)) {
        if (entry.stream == current) {
            out.push_back(std::move(entry.hop));
        }
    }
}

} // namespace harlune
