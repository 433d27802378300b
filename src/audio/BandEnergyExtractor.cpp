#include "audio/BandEnergyExtractor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace harlune {

namespace {

constexpr double floorDecibels = -120.0;

// ceil(hz / binHz) as a bin index. The quotient is clamped before the conversion so that no
// value, not even NaN from a broken rate, can overflow it; every caller clamps the result to
// 1024 or below anyway.
int ceilingBin(double hz, double binHz) {
    const double bins = std::ceil(hz / binHz);
    if (std::isnan(bins)) {
        return 0;
    }
    return static_cast<int>(std::clamp(bins, 0.0, 2.0 * BandEnergyExtractor::frameSize));
}

// 20 log10(magnitude), floored at -120. The natural logarithm scaled by 20 / ln 10 agrees with
// log10 to the last bit or two of a double, and costs half as much.
double decibels(float magnitude) {
    if (!(magnitude > 0.0f)) {
        return floorDecibels;
    }
    constexpr double decibelsPerNeper = 20.0 / std::numbers::ln10;
    return std::max(std::log(static_cast<double>(magnitude)) * decibelsPerNeper, floorDecibels);
}

// log1p(1000 x magnitude) as a float. Worked in double through the natural logarithm, with
// Goldberg's correction x / ((1 + x) - 1) that keeps it exact near 0; the result is log1pf's
// correctly rounded, so it differs from the C library's at most in the last bit, at about
// half the cost.
float compress(float magnitude) {
    const double x = 1000.0f * magnitude;
    const double u = 1.0 + x;
    if (u == 1.0 || !std::isfinite(x)) {
        return static_cast<float>(x);
    }
    return static_cast<float>(std::log(u) * (x / (u - 1.0)));
}

} // namespace

BandEnergyExtractor::BandEnergyExtractor(double sampleRate, double lowCutoffHz, double highCutoffHz,
                                         double highCeilingHz) {
    // Periodic Blackman window: the denominator is the frame size, not one less.
    for (int n = 0; n < frameSize; ++n) {
        const double angle = n * (2.0 * std::numbers::pi) * (1.0 / frameSize);
        window_[n] =
            static_cast<float>(0.42 - 0.5 * std::cos(angle) + 0.08 * std::cos(2.0 * angle));
    }

    const double binHz = std::max(sampleRate, 1.0) * (1.0 / frameSize);
    lowEnd_ = std::clamp(ceilingBin(lowCutoffHz, binHz), 1, binCount - 2);
    const int v = ceilingBin(highCutoffHz, binHz);
    midEnd_ = v >= binCount - 1 ? binCount - 1 : std::max(v, lowEnd_ + 1);
    highEnd_ = std::max(std::min(ceilingBin(highCeilingHz, binHz), binCount), midEnd_ + 1);
}

BandDecibelLevels BandEnergyExtractor::analyseHop(std::span<const float, hopFrames> hop) {
    std::copy(ring_.begin() + hopFrames, ring_.end(), ring_.begin());
    std::copy(hop.begin(), hop.end(), ring_.end() - hopFrames);
    updateSpectrum();

    // One pass gives the same sums as four separate means: `all` adds the same per-bin values in
    // the same order, from bin 0 up.
    double lowSum = 0.0;
    double midSum = 0.0;
    double highSum = 0.0;
    double allSum = 0.0;
    for (int k = 0; k < highEnd_; ++k) {
        const double level = decibels(smoothed_[k]);
        allSum += level;
        if (k < lowEnd_) {
            lowSum += level;
        } else if (k < midEnd_) {
            midSum += level;
        } else {
            highSum += level;
        }
    }

    BandDecibelLevels levels;
    levels.low = lowSum / lowEnd_;
    levels.mid = midSum / (midEnd_ - lowEnd_);
    levels.high = highSum / (highEnd_ - midEnd_);
    levels.all = allSum / highEnd_;
    levels.lowDominance =
        BandDecibelLevels::lowDominanceFromBandDecibels(levels.low, levels.mid, levels.high);
    levels.onset = onset_;
    return levels;
}

void BandEnergyExtractor::updateSpectrum() {
    for (int n = 0; n < frameSize; ++n) {
        windowed_[n] = ring_[n] * window_[n];
    }
    fft_.magnitudes(windowed_, magnitudes_);
    updateOnset();
    for (int k = 0; k < binCount; ++k) {
        smoothed_[k] = 0.5f * magnitudes_[k] + 0.5f * smoothed_[k];
    }
}

void BandEnergyExtractor::updateOnset() {
    // Sum of the positive flux over [from, to); adding 0 for a falling bin leaves a sum that
    // only ever holds positive values unchanged, so no branch is needed.
    const auto risingFlux = [this](int from, int to) {
        float sum = 0.0f;
        for (int k = from; k < to; ++k) {
            const float compressed = compress(magnitudes_[k]);
            const float flux = compressed - previousCompressed_[k];
            sum += flux > 0.0f ? flux : 0.0f;
            previousCompressed_[k] = compressed;
        }
        return sum;
    };
    const float lowFlux = risingFlux(0, lowEnd_);
    const float midFlux = risingFlux(lowEnd_, midEnd_);
    const float highFlux = risingFlux(midEnd_, highEnd_);
    // Bins from highEnd up never feed the flux, so their compressed values are not kept.

    // Each band's mean divides by its full bin count, not by the number of rising bins.
    onset_ = (static_cast<double>(lowFlux) / lowEnd_ +
              static_cast<double>(midFlux) / (midEnd_ - lowEnd_) +
              static_cast<double>(highFlux) / (highEnd_ - midEnd_)) /
             3.0;
}

} // namespace harlune
