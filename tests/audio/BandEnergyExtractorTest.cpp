#include "audio/BandEnergyExtractor.h"
#include "audio/Signals.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

namespace harlune {
namespace {

constexpr int hop = BandEnergyExtractor::hopFrames;

BandEnergyExtractor captureExtractor(double sampleRate) {
    return BandEnergyExtractor(sampleRate, 250.0, 4000.0, 16000.0);
}

// Feeds `signal` hop by hop and returns the levels of every hop.
std::vector<BandDecibelLevels> analyse(BandEnergyExtractor& extractor,
                                       const std::vector<float>& signal) {
    std::vector<BandDecibelLevels> levels;
    for (std::size_t start = 0; start + hop <= signal.size(); start += hop) {
        levels.push_back(extractor.analyseHop(std::span<const float, hop>(&signal[start], hop)));
    }
    return levels;
}

double decibels(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

TEST(BandEnergyExtractor, PlacesTheBandEdgesForEachCaptureRate) {
    struct Case {
        const char* name;
        double sampleRate;
        int lowEnd, midEnd, highEnd;
    };
    const Case cases[] = {
        {"44.1 kHz", 44100, 12, 186, 744},
        {"48 kHz", 48000, 11, 171, 683},
        {"96 kHz", 96000, 6, 86, 342},
        {"22.05 kHz: the ceiling lies above Nyquist, high runs to the last bin", 22050, 24, 372,
         1024},
        {"8 kHz: mid clamps to 1023, leaving a one-bin high band", 8000, 64, 1023, 1024},
        {"a rate below 1 Hz counts as 1 Hz", 0.5, 1022, 1023, 1024},
    };
    for (const auto& c : cases) {
        const BandEnergyExtractor extractor = captureExtractor(c.sampleRate);
        EXPECT_EQ(extractor.lowEnd(), c.lowEnd) << c.name;
        EXPECT_EQ(extractor.midEnd(), c.midEnd) << c.name;
        EXPECT_EQ(extractor.highEnd(), c.highEnd) << c.name;
    }
}

TEST(BandEnergyExtractor, KeepsEveryBandNonEmptyForExtremeEdges) {
    struct Case {
        const char* name;
        double sampleRate, lowCutoff, highCutoff, ceiling;
        int lowEnd, midEnd, highEnd;
    };
    const Case cases[] = {
        {"all edges at 0 Hz", 48000, 0, 0, 0, 1, 2, 3},
        {"cutoffs far above Nyquist", 48000, 1e9, 1e9, 1e9, 1022, 1023, 1024},
        {"high cutoff below the low one", 48000, 4000, 250, 16000, 171, 172, 683},
        {"a rate that is not a number", std::nan(""), 250, 4000, 16000, 1, 2, 3},
    };
    for (const auto& c : cases) {
        const BandEnergyExtractor extractor(c.sampleRate, c.lowCutoff, c.highCutoff, c.ceiling);
        EXPECT_EQ(extractor.lowEnd(), c.lowEnd) << c.name;
        EXPECT_EQ(extractor.midEnd(), c.midEnd) << c.name;
        EXPECT_EQ(extractor.highEnd(), c.highEnd) << c.name;
    }
}

TEST(BandEnergyExtractor, ScalesAWindowedToneOnOneBin) {
    // The periodic Blackman window spreads a tone on bin k over bins k-2 to k+2 with the window's
    // own coefficients: 0.42 / 2, 0.5 / 4 and 0.08 / 4 of the amplitude, and nothing beyond.
    const double amplitude = 0.8;
    const int bin = 40;
    BandEnergyExtractor extractor = captureExtractor(48000);
    analyse(extractor, test::binSine(bin, amplitude, 4 * hop));
    const auto magnitudes = extractor.magnitudes();
    EXPECT_NEAR(magnitudes[bin], 0.21 * amplitude, 1e-6);
    EXPECT_NEAR(magnitudes[bin - 1], 0.125 * amplitude, 1e-6);
    EXPECT_NEAR(magnitudes[bin + 1], 0.125 * amplitude, 1e-6);
    EXPECT_NEAR(magnitudes[bin - 2], 0.02 * amplitude, 1e-6);
    EXPECT_NEAR(magnitudes[bin + 2], 0.02 * amplitude, 1e-6);
    for (int k = 0; k < BandEnergyExtractor::binCount; ++k) {
        if (std::abs(k - bin) > 2) {
            EXPECT_LT(magnitudes[k], 1e-6) << "bin " << k;
        }
    }
}

TEST(BandEnergyExtractor, GivesASteadyToneItsBandLevelAndDominance) {
    // A tone of amplitude A on bin k leaves, once the smoothing has settled, five bins at
    // 0.21 A, 0.125 A (twice) and 0.02 A (twice); every other bin sits on the -120 dB floor.
    const double amplitude = 0.5;
    const double toneSum = decibels(0.21 * amplitude) + 2 * decibels(0.125 * amplitude) +
                           2 * decibels(0.02 * amplitude);
    struct Case {
        const char* name;
        int bin;
        double low, mid, high;
    };
    // 48 kHz: low = bins 0-10, mid = 11-170, high = 171-682.
    const Case cases[] = {
        {"117 Hz tone in the low band", 5, (toneSum - 6 * 120) / 11, -120, -120},
        {"1.17 kHz tone in the mid band", 50, -120, (toneSum - 155 * 120) / 160, -120},
        {"9.4 kHz tone in the high band", 400, -120, -120, (toneSum - 507 * 120) / 512},
    };
    for (const auto& c : cases) {
        BandEnergyExtractor extractor = captureExtractor(48000);
        const auto levels = analyse(extractor, test::binSine(c.bin, amplitude, 40 * hop)).back();
        EXPECT_NEAR(levels.low, c.low, 1e-4) << c.name;
        EXPECT_NEAR(levels.mid, c.mid, 1e-4) << c.name;
        EXPECT_NEAR(levels.high, c.high, 1e-4) << c.name;
        EXPECT_NEAR(levels.all, (toneSum - 678 * 120) / 683, 1e-4) << c.name;
        // Linear amplitudes relative to the loudest band: the tone's band 1, the others 10^(x/20).
        const double loudest = std::max({c.low, c.mid, c.high});
        const double share =
            std::pow(10.0, (c.low - loudest) / 20) /
            (std::pow(10.0, (c.low - loudest) / 20) + std::pow(10.0, (c.mid - loudest) / 20) +
             std::pow(10.0, (c.high - loudest) / 20));
        EXPECT_NEAR(levels.lowDominance, share, 1e-6) << c.name;
        // A steady spectrum hardly rises: only rounding moves it from hop to hop.
        EXPECT_LT(levels.onset, 1e-3) << c.name;
    }
}

TEST(BandEnergyExtractor, SmoothedSpectrumHalvesEachHopAfterAToneStops) {
    // Four hops after the tone stops the ring holds only silence; from then on every bin's
    // smoothed magnitude halves per hop, so a band whose bins all lie above the floor falls by
    // 20 log10 2 dB per hop.
    BandEnergyExtractor extractor = captureExtractor(48000);
    std::vector<float> signal = test::binSine(5, 0.5, 40 * hop);
    signal.resize(50 * hop, 0.0f);
    const auto levels = analyse(extractor, signal);
    for (int i = 44; i < 50; ++i) {
        EXPECT_NEAR(levels[i].low - levels[i - 1].low, -20.0 * std::log10(2.0), 1e-9)
            << "hop " << i + 1;
    }
    EXPECT_GT(levels.back().low, -120.0);
}

TEST(BandEnergyExtractor, RestsOnSilence) {
    BandEnergyExtractor extractor = captureExtractor(44100);
    for (const auto& levels : analyse(extractor, std::vector<float>(8 * hop, 0.0f))) {
        EXPECT_EQ(levels, BandDecibelLevels{});
        EXPECT_EQ(levels.low, -120.0);
        EXPECT_EQ(levels.all, -120.0);
        EXPECT_EQ(levels.lowDominance, 0.0);
        EXPECT_EQ(levels.onset, 0.0);
    }
}

TEST(BandEnergyExtractor, FirstHopOnsetIsTheMeanCompressedSpectrum) {
    // Nothing came before the first hop, so every bin rises from 0 and the onset is the average
    // over the three bands of each band's mean log1p(1000 |X[k]| / 2048).
    BandEnergyExtractor extractor = captureExtractor(48000);
    const std::vector<float> signal = test::noise(0.3, hop);
    const BandDecibelLevels levels =
        extractor.analyseHop(std::span<const float, hop>(signal.data(), hop));

    std::vector<double> ring(2048, 0.0);
    for (int n = 0; n < hop; ++n) {
        ring[1536 + n] = double(signal[n]) * double(static_cast<float>(test::blackman(1536 + n)));
    }
    const std::vector<double> magnitudes = test::referenceMagnitudes(ring);
    const auto bandMean = [&](int from, int to) {
        double sum = 0.0;
        for (int k = from; k < to; ++k) {
            sum += std::log1p(1000.0 * magnitudes[k]);
        }
        return sum / (to - from);
    };
    const double expected = (bandMean(0, 11) + bandMean(11, 171) + bandMean(171, 683)) / 3.0;
    EXPECT_NEAR(levels.onset, expected, 1e-5 * expected);
    EXPECT_EQ(extractor.onset(), levels.onset);
}

TEST(BandEnergyExtractor, ConstantInputStopsRisingOnceTheRingHoldsOnlyIt) {
    // A constant level fills the 2048-sample ring in four hops; from the fifth hop on the spectrum
    // equals the previous one and nothing rises.
    BandEnergyExtractor extractor = captureExtractor(48000);
    const auto levels = analyse(extractor, std::vector<float>(8 * hop, 0.25f));
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(levels[i].onset, 0.0) << "hop " << i + 1;
    }
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(levels[i].onset, 0.0) << "hop " << i + 1;
    }
}

} // namespace
} // namespace harlune
