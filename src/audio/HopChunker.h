#pragma once
// Turns the multichannel frames of the audio input callbacks into analysed hops of exactly 512
// mono frames. Frames are mixed to mono over the leading `channelCount` channels (all channels
// when absent), walking the buffers in order; the sum is always divided by that channel count,
// even when buffers without data supply fewer channels. A partial hop is carried to the next call,
// so hop boundaries do not depend on callback sizes. Each completed hop goes through the chunker's
// own `BandEnergyExtractor`.
//
// A sample that is not finite counts as 0 in the mix: one bad sample from a device must not
// leave the smoothed spectrum broken for the rest of the capture.
//
// Audio input thread only; never locks. Allocates only for the hops it returns.

#include "audio/AudioBands.h"
#include "audio/AudioBufferList.h"
#include "audio/BandEnergyExtractor.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace harlune {

class HopChunker final {
public:
    static constexpr int hopFrames = BandEnergyExtractor::hopFrames;

    // `channelCount` absent means all channels of every callback are mixed.
    HopChunker(BandEnergyExtractor extractor, double sampleRate,
               std::optional<std::int64_t> channelCount);

    // Mixes `frameCount` frames of `buffers` to mono and returns the hops completed during this
    // call, oldest first (usually none or one). A call with no frames or no channels changes
    // nothing. Samples beyond a buffer's byte size are never read; they count as 0.
    std::vector<MicHop> pushMono(AudioBufferList buffers, std::int64_t frameCount);

    // Mono samples of the hop being filled, 0 to 511.
    int carried() const { return carried_; }

private:
    MicHop completeHop();

    BandEnergyExtractor extractor_;
    double sampleRate_;
    double hopSeconds_;
    std::optional<std::int64_t> channelCount_;
    std::array<float, hopFrames> carry_{};
    int carried_ = 0;
};

} // namespace harlune
