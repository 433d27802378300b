/*
 * Checks a real-input transform of 2048 samples that returns magnitudes divided by the sample
 * count. toneOnBin puts all the energy of an input into one bin, magnitudesOf runs an input
 * through a new RealFft, and the tests compare the result with values known in advance or with a
 * directly summed DFT. Two more tests cover repeated calls on one object and samples close to the
 * float limit.
 */
#include "platform/RealFft.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

using Input = std::array<float, RealFft::pointCount>;
using Output = std::array<float, RealFft::binCount>;

Output magnitudesOf(const Input& input) {
    RealFft fft;
    Output output{};
    fft.magnitudes(input, output);
    return output;
}

// amplitude x sin(2 pi bin n / 2048 + phase), a tone that falls exactly on one bin.
Input toneOnBin(int bin, double amplitude, double phase) {
    Input input{};
    for (int n = 0; n < RealFft::pointCount; ++n) {
        input[n] = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * bin * n / RealFft::pointCount + phase));
    }
    return input;
}

TEST(RealFft, ScalesAToneOnOneBinToHalfItsAmplitude) {
    struct Case {
        const char* name;
        int bin;
        double amplitude;
        double phase;
        double expected; // |X[bin]| / 2048
    };
    // With 0.5 on bin 100 the sine's bin sums to 0.5 x 2048 / 2 = 512, and 512 / 2048 gives 0.25.
    // On bin 0 a phase of pi / 2 makes all samples equal to the amplitude, so nothing is halved:
    // 0.25 stays 0.25.
    const Case cases[] = {
        {"sine on bin 1", 1, 1.0, 0.0, 0.5},
        {"sine on bin 100", 100, 0.5, 0.0, 0.25},
        {"cosine on bin 300", 300, 0.8, std::numbers::pi / 2, 0.4},
        {"sine on the last kept bin", 1023, 1.0, 0.3, 0.5},
        {"constant level on the DC bin", 0, 0.25, std::numbers::pi / 2, 0.25},
    };
    for (const auto& c : cases) {
        const Output output = magnitudesOf(toneOnBin(c.bin, c.amplitude, c.phase));
        EXPECT_NEAR(output[c.bin], c.expected, 1e-6) << c.name;
        for (int k = 0; k < RealFft::binCount; ++k) {
            if (k != c.bin) {
                EXPECT_LT(output[k], 1e-5) << c.name << ", leak into bin " << k;
            }
        }
    }
}

TEST(RealFft, MatchesThePlainTransformOfAnySignal) {
    Input input{};
    unsigned state = 7;
    for (auto& sample : input) {
        // Unsigned overflow wraps, so the fixed seed gives the same signal on each run. The shift
        // leaves 24 bits, which the next line maps to the range from -0.5 up to, but not
        // including, 0.5.
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>((state >> 8) / double(1u << 24) - 0.5);
    }
    const Output output = magnitudesOf(input);
    // Every kept bin against the plain DFT.
    std::vector<std::complex<double>> turns(RealFft::pointCount);
    for (int n = 0; n < RealFft::pointCount; ++n) {
        turns[n] = std::polar(1.0, -2.0 * std::numbers::pi * n / RealFft::pointCount);
    }
    for (int k = 0; k < RealFft::binCount; ++k) {
        std::complex<double> sum;
        for (int n = 0; n < RealFft::pointCount; ++n) {
            // A whole turn changes nothing, so the index can wrap: k = 3 and n = 1000 give 3000,
            // which uses turns[952]. The largest product, below 2048 x 2048, fits an int.
            sum += double(input[n]) * turns[(k * n) % RealFft::pointCount];
        }
        ASSERT_NEAR(output[k], std::abs(sum) / RealFft::pointCount, 1e-6) << "bin " << k;
    }
}

TEST(RealFft, GivesTheSameResultOnEveryCall) {
    Input input{};
    for (int n = 0; n < RealFft::pointCount; ++n) {
        input[n] = static_cast<float>(std::sin(n * 0.01) + 0.1 * std::cos(n * 1.7));
    }
    // One object serves both calls, unlike in magnitudesOf, so anything the first call left behind
    // that affects the second would show as a difference.
    RealFft fft;
    Output first{};
    Output second{};
    fft.magnitudes(input, first);
    fft.magnitudes(input, second);
    EXPECT_EQ(first, second);
}

TEST(RealFft, KeepsTheMagnitudesOfHugeFiniteSamplesFinite) {
    // The squared bins of such input overflow a float, and near the largest float so do the
    // transform's own sums; the magnitudes themselves always fit.
    struct Case {
        const char* name;
        int bin;
        double amplitude;
        double phase;
        double expected;
    };
    const Case cases[] = {
        {"sine of 1e17 on bin 100", 100, 1e17, 0.0, 0.5e17},
        {"cosine of 3e38 on bin 1", 1, 3e38, std::numbers::pi / 2, 1.5e38},
        {"constant level of the largest float", 0, 3.4028234e38, std::numbers::pi / 2,
         3.4028234e38},
    };
    for (const auto& c : cases) {
        const Output output = magnitudesOf(toneOnBin(c.bin, c.amplitude, c.phase));
        for (int k = 0; k < RealFft::binCount; ++k) {
            ASSERT_TRUE(std::isfinite(output[k])) << c.name << ", bin " << k;
        }
        // The tolerance is relative because neighbouring floats near 1e38 lie far more than any
        // fixed small bound apart.
        EXPECT_NEAR(output[c.bin], c.expected, 1e-5 * c.expected) << c.name;
    }
}

} // namespace
} // namespace harlune
