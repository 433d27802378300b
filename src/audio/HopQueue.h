#pragma once
// The road of analysed hops from the audio input thread straight to the output thread, past the
// main thread: a preallocated single-producer single-consumer ring. The capture marks each
// start and stop of its stream here; a hop of a stream that has stopped or been replaced is let
// go on the consumer's side, so a start never feeds the engine audio of the input before it.
//
// While the consumer keeps up (it drains at every 60 Hz tick) the ring never fills; when it
// cannot (the output thread stalled for seconds), new hops are dropped and counted rather than
// the audio thread waiting.
//
// Threads: `push` on the audio input thread only; `drain` on the consuming (output) thread only;
// `beginStream` and `endStream` on the main thread; `isCapturing` and `droppedHops` from any.

#include "audio/AudioBands.h"
#include "core/SpscRing.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace harlune {

class HopQueue final {
public:
    // As many hops as the capture's main-thread queue keeps: about 2.7 s of audio at 48 kHz.
    static constexpr std::size_t capacity = 256;

    HopQueue();

    HopQueue(const HopQueue&) = delete;
    HopQueue& operator=(const HopQueue&) = delete;

    // A new stream starts: hops carry its number from now on. Returns it.
    std::uint64_t beginStream();
    // The stream stopped: nothing is captured, and its hops still queued are let go.
    void endStream();
    bool isCapturing() const { return capturing_.load(std::memory_order_acquire); }

    // Queues one hop of `stream`; false (the hop is dropped) when the ring is full.
    bool push(MicHop& hop, std::uint64_t stream);
    // Appends the queued hops of the current stream to `out`, oldest first, and lets go of the
    // others.
    void drain(std::vector<MicHop>& out);

    std::uint64_t droppedHops() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Entry {
        MicHop hop;
        std::uint64_t stream = 0;
    };

    SpscRing<Entry> ring_;
    std::atomic<std::uint64_t> stream_{0};
    std::atomic<bool> capturing_{false};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace harlune
