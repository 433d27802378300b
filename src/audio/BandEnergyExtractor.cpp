#include "audio/BandEnergyExtractor.h"

#include "platform/VectorLog.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

constexpr double decibelsPerNeper = 20.0 / std::numbers::ln10;

// The per-bin passes run on four bins at a time (two per SSE2 register of doubles). The bins
// past `highEnd` up to the next multiple of four exist (1024 is one) and are worked too; nothing
// reads their results.
constexpr int lanes = 4;
int roundedUpToLanes(int bins) {
    return (bins + lanes - 1) / lanes * lanes;
}

// Two floats from `from`, widened to doubles.
__m128d loadTwo(const float* from) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
}

__m128d select(__m128d mask, __m128d ifSet, __m128d ifClear) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}

// 1000 x magnitude for two bins, rounded to a float as the compression's definition asks. A
// product beyond the float range is kept as the double, so the compressed value of a finite
// magnitude stays finite.
__m128d compressionArguments(__m128d magnitudes) {
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d exact = _mm_mul_pd(magnitudes, _mm_set1_pd(1000.0)); // exact: 24 + 10 bits
    const __m128d rounded = _mm_cvtps_pd(_mm_cvtpd_ps(exact));
    const __m128d overflowed =
        _mm_and_pd(_mm_cmpeq_pd(rounded, infinity), _mm_cmplt_pd(exact, infinity));
    return select(overflowed, exact, rounded);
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

    // 20 log10(smoothed), floored at -120 per bin, through the natural logarithm scaled by
    // 20 / ln 10, which agrees with log10 to the last bit or two of a double. Bins at 0 take the
    // floor; the log of 1 computed in their place is not used.
    const int bins = roundedUpToLanes(highEnd_);
    const __m128d one = _mm_set1_pd(1.0);
    for (int k = 0; k < bins; k += 2) {
        const __m128d smoothed = loadTwo(&smoothed_[k]);
        const __m128d positive = _mm_cmpgt_pd(smoothed, _mm_setzero_pd());
        _mm_storeu_pd(&logs_[k], select(positive, smoothed, one));
    }
    VectorLog::naturalLogs(std::span(logs_).first(bins), logs_);
    const __m128d floor = _mm_set1_pd(floorDecibels);
    for (int k = 0; k < bins; k += 2) {
        const __m128d smoothed = loadTwo(&smoothed_[k]);
        const __m128d positive = _mm_cmpgt_pd(smoothed, _mm_setzero_pd());
        const __m128d level =
            _mm_max_pd(_mm_mul_pd(_mm_loadu_pd(&logs_[k]), _mm_set1_pd(decibelsPerNeper)), floor);
        _mm_storeu_pd(&logs_[k], select(positive, level, floor));
    }

    // One pass gives the same sums as four separate means: `all` adds the same per-bin values in
    // the same order, from bin 0 up.
    double lowSum = 0.0;
    double midSum = 0.0;
    double highSum = 0.0;
    double allSum = 0.0;
    for (int k = 0; k < highEnd_; ++k) {
        const double level = logs_[k];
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
    // compressed = log1p(1000 x magnitude) as a float, worked in double through the natural
    // logarithm of u = 1 + x with Goldberg's correction x / (u - 1), which keeps it exact near 0:
    // the result is log1pf's correctly rounded. Where u rounds to 1, log1p(x) is x itself.
    const int bins = roundedUpToLanes(highEnd_);
    const __m128d one = _mm_set1_pd(1.0);
    for (int k = 0; k < bins; k += 2) {
        const __m128d x = compressionArguments(loadTwo(&magnitudes_[k]));
        _mm_storeu_pd(&arguments_[k], x);
        _mm_storeu_pd(&logs_[k], _mm_add_pd(one, x));
    }
    VectorLog::naturalLogs(std::span(logs_).first(bins), logs_);

    // The positive flux per bin: a falling bin adds 0, so that each band's sum only ever holds
    // positive values, in bin order.
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (int k = 0; k < bins; k += lanes) {
        __m128 compressed[2];
        for (int half = 0; half < 2; ++half) {
            const int i = k + 2 * half;
            const __m128d x = _mm_loadu_pd(&arguments_[i]);
            const __m128d u = _mm_add_pd(one, x);
            const __m128d corrected =
                _mm_mul_pd(_mm_loadu_pd(&logs_[i]), _mm_div_pd(x, _mm_sub_pd(u, one)));
            const __m128d itself = _mm_or_pd(_mm_cmpeq_pd(u, one), _mm_cmpeq_pd(x, infinity));
            compressed[half] = _mm_cvtpd_ps(select(itself, x, corrected));
        }
        const __m128 now = _mm_movelh_ps(compressed[0], compressed[1]);
        const __m128 flux = _mm_sub_ps(now, _mm_loadu_ps(&previousCompressed_[k]));
        // max returns its second operand, 0, for a flux that is not a number.
        _mm_storeu_ps(&rising_[k], _mm_max_ps(flux, _mm_setzero_ps()));
        _mm_storeu_ps(&previousCompressed_[k], now);
    }

    const auto sum = [this](int from, int to) {
        float total = 0.0f;
        for (int k = from; k < to; ++k) {
            total += rising_[k];
        }
        return total;
    };
    // Each band's mean divides by its full bin count, not by the number of rising bins.
    onset_ = (static_cast<double>(sum(0, lowEnd_)) / lowEnd_ +
              static_cast<double>(sum(lowEnd_, midEnd_)) / (midEnd_ - lowEnd_) +
              static_cast<double>(sum(midEnd_, highEnd_)) / (highEnd_ - midEnd_)) /
             3.0;
}

} // namespace harlune
