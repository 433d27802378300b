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

double decibels(float magnitude) {
    if (!(magnitude > 0.0f)) {
        return floorDecibels;
    }
    return std::max(20.0 * std::log10(static_cast<double>(magnitude)), floorDecibels);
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
    float lowFlux = 0.0f;
    float midFlux = 0.0f;
    float highFlux = 0.0f;
    for (int k = 0; k < highEnd_; ++k) {
        const float compressed = std::log1p(1000.0f * magnitudes_[k]);
        const float flux = compressed - previousCompressed_[k];
        if (flux > 0.0f) {
            if (k < lowEnd_) {
                lowFlux += flux;
            } else if (k >= midEnd_) {
                highFlux += flux;
            } else {
                midFlux += flux;
            }
        }
        previousCompressed_[k] = compressed;
    }
    for (int k = highEnd_; k < binCount; ++k) {
        previousCompressed_[k] = std::log1p(1000.0f * magnitudes_[k]);
    }
    // Each band's mean divides by its full bin count, not by the number of rising bins.
    onset_ = (static_cast<double>(lowFlux) / lowEnd_ +
              static_cast<double>(midFlux) / (midEnd_ - lowEnd_) +
              static_cast<double>(highFlux) / (highEnd_ - midEnd_)) /
             3.0;
}

} // namespace harlune
