#pragma once
// A 2048-point forward FFT of real samples that reports bin magnitudes: for k = 0 to 1023 the
// output is |X[k]| / 2048, where X[k] = sum over n of x[n] e^(-2 pi i k n / 2048). The Nyquist bin
// is not reported. Finite input gives finite magnitudes, up to the largest float. All working
// memory is allocated at construction; `magnitudes` allocates nothing, so it may run inside the
// real-time audio callback.
//
// Not thread-safe: one instance belongs to one thread at a time.

#include <memory>
#include <span>

namespace harlune {

class RealFft final {
public:
    static constexpr int pointCount = 2048;
    static constexpr int binCount = pointCount / 2;

    RealFft();
    ~RealFft();
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Writes the magnitudes of bins 0 to 1023 of `input` into `output`.
    void magnitudes(std::span<const float, pointCount> input, std::span<float, binCount> output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace harlune
