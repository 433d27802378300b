#include "audio/HopChunker.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace harlune {

namespace {

// A sample that is not finite counts as silence.
float finiteOrZero(float sample) {
    return std::isfinite(sample) ? sample : 0.0f;
}

__m128 finiteOrZero(__m128 samples) {
    const __m128 magnitude = _mm_and_ps(samples, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    return _mm_and_ps(samples, _mm_cmplt_ps(magnitude, infinity));
}

// Adds the two channels of `count` interleaved stereo frames to `sums`, left then right, four
// frames at a time: the usual layout of a capture callback.
void addStereo(const float* frames, float* sums, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 first = _mm_loadu_ps(frames + 2 * i);
        const __m128 second = _mm_loadu_ps(frames + 2 * i + 4);
        const __m128 left = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 right = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(sums + i), finiteOrZero(left));
        _mm_storeu_ps(sums + i, _mm_add_ps(sum, finiteOrZero(right)));
    }
    for (; i < count; ++i) {
        sums[i] += finiteOrZero(frames[2 * i]);
        sums[i] += finiteOrZero(frames[2 * i + 1]);
    }
}

// sums[i] / divisor, or 0 where finite samples overflowed the sum.
void divideToMono(float* sums, int count, float divisor) {
    int i = 0;
    const __m128 divisors = _mm_set1_ps(divisor);
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_ps(sums + i, finiteOrZero(_mm_div_ps(_mm_loadu_ps(sums + i), divisors)));
    }
    for (; i < count; ++i) {
        sums[i] = finiteOrZero(sums[i] / divisor);
    }
}

} // namespace

HopChunker::HopChunker(BandEnergyExtractor extractor, double sampleRate,
                       std::optional<std::int64_t> channelCount)
    : extractor_(std::move(extractor)), sampleRate_(sampleRate),
      hopSeconds_(hopFrames / sampleRate), channelCount_(channelCount) {}

std::vector<MicHop> HopChunker::pushMono(AudioBufferList buffers, std::int64_t frameCount) {
    std::vector<MicHop> hops;

    std::int64_t total = 0;
    for (const AudioBuffer& buffer : buffers) {
        total += buffer.channelCount;
    }
    const std::int64_t mixChannels = channelCount_ ? std::min(*channelCount_, total) : total;
    if (mixChannels <= 0 || frameCount <= 0) {
        return hops;
    }
    const float divisor = static_cast<float>(mixChannels);

    // Frames are mixed a run at a time, up to the end of the hop being filled, straight into
    // `carry_`. Each frame's sum still adds its channels in buffer order, then channel order.
    std::int64_t done = 0;
    while (done < frameCount) {
        const int run =
            static_cast<int>(std::min<std::int64_t>(frameCount - done, hopFrames - carried_));
        float* const sums = carry_.data() + carried_;
        std::fill(sums, sums + run, 0.0f);

        std::int64_t c = 0;
        for (const AudioBuffer& buffer : buffers) {
            if (c >= mixChannels) {
                break;
            }
            if (buffer.data == nullptr) {
                continue; // its channels are not counted
            }
            const std::int64_t k = buffer.channelCount;
            if (k == 0) {
                continue;
            }
            const std::int64_t used = std::min(k, mixChannels - c);
            const std::int64_t available = buffer.byteSize / sizeof(float);
            // Frames below `wholeFrames` lie entirely inside the buffer; the one at
            // `wholeFrames` may be partly inside; later frames read as silence.
            const std::int64_t wholeFrames = available / k;
            if (done <= wholeFrames) {
                const int whole = static_cast<int>(std::min<std::int64_t>(wholeFrames - done, run));
                const float* frame = buffer.data + done * k;
                if (k == 2 && used == 2) {
                    addStereo(frame, sums, whole);
                    frame += 2 * whole;
                } else {
                    for (int i = 0; i < whole; ++i, frame += k) {
                        for (std::int64_t j = 0; j < used; ++j) {
                            sums[i] += finiteOrZero(frame[j]);
                        }
                    }
                }
                if (whole < run) { // the frame at `wholeFrames`
                    const std::int64_t inside = std::min(used, available - wholeFrames * k);
                    for (std::int64_t j = 0; j < inside; ++j) {
                        sums[whole] += finiteOrZero(frame[j]);
                    }
                }
            }
            c += k;
        }

        // Finite samples can still overflow the sum.
        divideToMono(sums, run, divisor);
        carried_ += run;
        done += run;
        if (carried_ == hopFrames) {
            hops.push_back(completeHop());
            carried_ = 0;
        }
    }
    return hops;
}

MicHop HopChunker::completeHop() {
    MicHop hop;
    hop.levels = extractor_.analyseHop(carry_);
    hop.dt = hopSeconds_;
    hop.samples.assign(carry_.begin(), carry_.end());
    hop.sampleRate = sampleRate_;
    return hop;
}

} // namespace harlune
