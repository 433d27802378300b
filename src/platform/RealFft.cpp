#include "platform/RealFft.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <emmintrin.h>

#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace harlune {

// The 2048 real samples are read as 1024 complex ones, z[n] = x[2n] + i x[2n+1], which is the
// same memory layout; one 1024-point complex transform Z of them is split into the even and
// odd halves' transforms E and O, and X[k] = E[k] + e^(-2 pi i k / 2048) O[k].
//
// The input is scaled by 2^-11 on the way in, so the transform yields X[k] / 2048 directly.
// The scaling is exact for every sample above 2^-115, and it bounds every intermediate sum by
// the largest sample, so no finite input can overflow the transform.
namespace {

constexpr int halfCount = RealFft::pointCount / 2;
static_assert(halfCount == RealFft::binCount);
static_assert(sizeof(AVComplexFloat) == 2 * sizeof(float));

} // namespace

struct RealFft::State {
    AVTXContext* context = nullptr;
    av_tx_fn transform = nullptr;
    alignas(64) std::array<AVComplexFloat, halfCount> packed{};
    // Z[0] to Z[1023], then Z[0] again as Z[1024], so the mirrored reads never wrap around.
    alignas(64) std::array<AVComplexFloat, halfCount + 1> spectrum{};
    alignas(16) std::array<float, binCount> cosines{};
    alignas(16) std::array<float, binCount> sines{};

    State() {
        const float scale = 1.0f;
        if (av_tx_init(&context, &transform, AV_TX_FLOAT_FFT, 0, halfCount, &scale, 0) < 0 ||
            context == nullptr) {
            throw std::bad_alloc();
        }
        for (int k = 0; k < binCount; ++k) {
            const double angle = std::numbers::pi * k / halfCount;
            cosines[k] = static_cast<float>(std::cos(angle));
            sines[k] = static_cast<float>(std::sin(angle));
        }
    }
    ~State() { av_tx_uninit(&context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

RealFft::RealFft() : state_(std::make_unique<State>()) {}
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::magnitudes(std::span<const float, pointCount> input,
                         std::span<float, binCount> output) {
    State& s = *state_;
    float* const packed = reinterpret_cast<float*>(s.packed.data());
    const __m128 inputScale = _mm_set1_ps(1.0f / pointCount);
    for (int n = 0; n < pointCount; n += 4) {
        _mm_store_ps(packed + n, _mm_mul_ps(_mm_loadu_ps(input.data() + n), inputScale));
    }
    s.transform(s.context, s.spectrum.data(), s.packed.data(), sizeof(AVComplexFloat));
    s.spectrum[halfCount] = s.spectrum[0];

    // Four bins k to k + 3 at a time, each with its mirror 1024 - k: E = (Z[k] + conj Z[1024-k])
    // / 2 and O = (Z[k] - conj Z[1024-k]) / 2i. Halving first keeps every sum within range.
    const float* const z = reinterpret_cast<const float*>(s.spectrum.data());
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    for (int k = 0; k < binCount; k += 4) {
        const __m128 z01 = _mm_load_ps(z + 2 * k);
        const __m128 z23 = _mm_load_ps(z + 2 * k + 4);
        const __m128 m32 = _mm_loadu_ps(z + 2 * (halfCount - k - 3)); // Z[1021-k], Z[1022-k]
        const __m128 m10 = _mm_loadu_ps(z + 2 * (halfCount - k - 1)); // Z[1023-k], Z[1024-k]
        const __m128 ar = _mm_mul_ps(half, _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 ai = _mm_mul_ps(half, _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 br = _mm_mul_ps(half, _mm_shuffle_ps(m10, m32, _MM_SHUFFLE(0, 2, 0, 2)));
        const __m128 bi = _mm_mul_ps(half, _mm_shuffle_ps(m10, m32, _MM_SHUFFLE(1, 3, 1, 3)));
        // E = a + conj b, D = a - conj b, O = -i D.
        const __m128 er = _mm_add_ps(ar, br);
        const __m128 ei = _mm_sub_ps(ai, bi);
        const __m128 dr = _mm_sub_ps(ar, br);
        const __m128 di = _mm_add_ps(ai, bi);
        // X = E + (cos - i sin) O.
        const __m128 c = _mm_load_ps(s.cosines.data() + k);
        const __m128 sn = _mm_load_ps(s.sines.data() + k);
        const __m128 xr = _mm_add_ps(er, _mm_sub_ps(_mm_mul_ps(c, di), _mm_mul_ps(sn, dr)));
        const __m128 xi = _mm_sub_ps(ei, _mm_add_ps(_mm_mul_ps(c, dr), _mm_mul_ps(sn, di)));
        const __m128 power = _mm_add_ps(_mm_mul_ps(xr, xr), _mm_mul_ps(xi, xi));
        _mm_storeu_ps(output.data() + k, _mm_sqrt_ps(power));
        if (_mm_movemask_ps(_mm_cmpeq_ps(power, infinity)) != 0) {
            // Bins above about 1.8e19 overflow their square as a float but never as a double.
            alignas(16) float re[4];
            alignas(16) float im[4];
            _mm_store_ps(re, xr);
            _mm_store_ps(im, xi);
            for (int lane = 0; lane < 4; ++lane) {
                output[k + lane] = static_cast<float>(std::hypot(double(re[lane]), im[lane]));
            }
        }
    }
}

} // namespace harlune
