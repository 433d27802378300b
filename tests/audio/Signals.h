#pragma once
// Test signals generated in code, and a slow reference DFT to check the analysis against.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace harlune::test {

// `frames` samples of amplitude x sin(2 pi bin n / 2048 + phase): a tone that falls exactly on
// FFT bin `bin` of a 2048-point transform.
inline std::vector<float> binSine(int bin, double amplitude, int frames, double phase = 0.0) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        samples[n] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * bin * n / 2048.0 + phase));
    }
    return samples;
}

// Deterministic white noise in [-amplitude, amplitude].
inline std::vector<float> noise(double amplitude, int frames, unsigned seed = 1) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    unsigned state = seed;
    for (auto& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(amplitude * ((state >> 8) / double(1u << 24) * 2.0 - 1.0));
    }
    return samples;
}

// |X[k]| / N of the plain DFT in double precision, for k = 0 to N / 2 - 1.
inline std::vector<double> referenceMagnitudes(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> magnitudes(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t t = 0; t < n; ++t) {
            // Reduce k t modulo n first so the angle stays exact for large products.
            const double angle = -2.0 * std::numbers::pi * double((k * t) % n) / double(n);
            sum += x[t] * std::polar(1.0, angle);
        }
        magnitudes[k] = std::abs(sum) / double(n);
    }
    return magnitudes;
}

// The periodic Blackman window of 2048 points, in double precision.
inline double blackman(int n) {
    const double angle = 2.0 * std::numbers::pi * n / 2048.0;
    return 0.42 - 0.5 * std::cos(angle) + 0.08 * std::cos(2.0 * angle);
}

} // namespace harlune::test
