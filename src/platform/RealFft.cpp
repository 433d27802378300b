#include "platform/RealFft.h"

#include <kissfft/kiss_fftr.h>

#include <array>
#include <cmath>
#include <new>

namespace harlune {

static_assert(sizeof(kiss_fft_scalar) == sizeof(float), "kissfft must be built for float samples");

struct RealFft::State {
    kiss_fftr_cfg config = nullptr;
    // Bins 0 to 1024; kissfft's forward transform is unscaled, so each entry is X[k] itself.
    std::array<kiss_fft_cpx, binCount + 1> spectrum{};

    State() : config(kiss_fftr_alloc(pointCount, 0, nullptr, nullptr)) {
        if (config == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~State() { kiss_fftr_free(config); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

RealFft::RealFft() : state_(std::make_unique<State>()) {}
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::magnitudes(std::span<const float, pointCount> input,
                         std::span<float, binCount> output) {
    kiss_fftr(state_->config, input.data(), state_->spectrum.data());
    constexpr float scale = 1.0f / static_cast<float>(pointCount); // a power of two: exact
    const kiss_fft_cpx* bins = state_->spectrum.data();
    for (int k = 0; k < binCount; ++k) {
        const float re = bins[k].r;
        const float im = bins[k].i;
        output[k] = std::sqrt(re * re + im * im) * scale;
    }
}

} // namespace harlune
