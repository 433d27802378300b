// One completed hop at 48 kHz from a stereo interleaved callback: mono mix, window, FFT, band
// levels and onset, including the copy of the hop's samples the chunker hands out.

#include "audio/HopChunker.h"
#include "platform/RealFft.h"
#include "platform/VectorLog.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace harlune;

// A few seconds of a two-channel signal with tones in every band and some noise, so the
// spectrum changes from hop to hop like music does.
std::vector<float> stereoSignal(double sampleRate, int frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    std::uint32_t noise = 12345;
    for (int f = 0; f < frames; ++f) {
        const double t = f / sampleRate;
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / (1u << 24)) - 0.5;
        const double kick =
            std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-8 * std::fmod(t, 0.5));
        const double left = 0.4 * kick + 0.1 * std::sin(2 * std::numbers::pi * 880 * t) + 0.05 * n;
        const double right =
            0.4 * kick + 0.1 * std::sin(2 * std::numbers::pi * 6000 * t) + 0.05 * n;
        samples[2 * f] = static_cast<float>(left);
        samples[2 * f + 1] = static_cast<float>(right);
    }
    return samples;
}

void BM_CompletedHop(benchmark::State& state) {
    constexpr double rate = 48000.0;
    constexpr int hop = HopChunker::hopFrames;
    constexpr int hopsInSignal = 256;
    const std::vector<float> signal = stereoSignal(rate, hop * hopsInSignal);
    HopChunker chunker(BandEnergyExtractor(rate, 250, 4000, 16000), rate, std::nullopt);

    int next = 0;
    for (auto _ : state) {
        const AudioBuffer buffer{2, static_cast<std::uint32_t>(hop * 2 * sizeof(float)),
                                 signal.data() + static_cast<std::size_t>(next) * hop * 2};
        std::vector<MicHop> hops = chunker.pushMono(AudioBufferList(&buffer, 1), hop);
        benchmark::DoNotOptimize(hops);
        next = (next + 1) % hopsInSignal;
    }
}
BENCHMARK(BM_CompletedHop);

// The FFT share of a hop: one 2048-point transform and its 1024 magnitudes.
void BM_RealFftMagnitudes(benchmark::State& state) {
    const std::vector<float> signal = stereoSignal(48000.0, RealFft::pointCount / 2);
    RealFft fft;
    std::array<float, RealFft::binCount> magnitudes{};
    for (auto _ : state) {
        fft.magnitudes(
            std::span<const float, RealFft::pointCount>(signal.data(), RealFft::pointCount),
            magnitudes);
        benchmark::DoNotOptimize(magnitudes);
    }
}
BENCHMARK(BM_RealFftMagnitudes);

// The logarithm share of a hop at 48 kHz: 683 bins, each once for its level and once for its
// compressed magnitude.
void BM_HopLogarithms(benchmark::State& state) {
    constexpr int bins = 2 * 683;
    std::vector<double> in(bins);
    for (int k = 0; k < bins; ++k) {
        in[k] = 1.0 + 0.37 * k;
    }
    std::vector<double> out(bins);
    for (auto _ : state) {
        VectorLog::naturalLogs(in, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_HopLogarithms);

} // namespace

BENCHMARK_MAIN();
