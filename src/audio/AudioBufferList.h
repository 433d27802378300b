#pragma once
// The audio input callback's buffer list as the capture receives it from the audio thread: a
// sequence of buffers, each holding `channelCount` channels of 32-bit float samples, interleaved
// within the buffer when it has more than one channel. The list and the samples it points to
// belong to the caller and are valid only during the callback.

#include <cstddef>
#include <span>

namespace harlune {

struct AudioBuffer {
    int channelCount = 0;
    std::size_t byteSize = 0;    // bytes the samples occupy; may cover fewer frames than expected
    const float* data = nullptr; // nullptr: the buffer carries no samples
};

using AudioBufferList = std::span<const AudioBuffer>;

} // namespace harlune
