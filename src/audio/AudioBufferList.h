#pragma once
// The buffers of one audio input callback, as the capture hands them to the hop analysis and to
// the recorder. A callback delivers one or more buffers; each holds `channelCount` channels of
// 32-bit float samples interleaved within that buffer (one buffer of all channels, or one buffer
// per channel), or no data at all. The list and the samples are borrowed for the duration of the
// call only: nothing may keep a pointer into them.

#include <cstdint>
#include <span>

namespace harlune {

struct AudioBuffer {
    std::uint32_t channelCount = 0;
    // Bytes of sample data behind `data`; readers never read past it, whatever the frame count.
    std::uint32_t byteSize = 0;
    // Interleaved samples, frame by frame; null when the buffer carries no data.
    const float* data = nullptr;
};

using AudioBufferList = std::span<const AudioBuffer>;

} // namespace harlune
