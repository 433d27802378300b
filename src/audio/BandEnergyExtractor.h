#pragma once
// The spectral analysis of the mono hop stream. Each hop of 512 samples is appended to a ring of
// the latest 2048 samples (75 % overlap), which is windowed (periodic Blackman) and transformed
// into 1024 bin magnitudes. From them come four band levels in dB over spectra smoothed across
// hops, the low band's dominance and an onset value (mean positive spectral flux of
// log-compressed magnitudes against the previous hop).
//
// Bands are half-open bin ranges fixed at construction: low = [0, lowEnd), mid = [lowEnd,
// midEnd), high = [midEnd, highEnd), all = [0, highEnd); each holds at least one bin and the DC
// bin belongs to the low band.
//
// Audio input thread only; never locks. Every buffer is allocated at construction, so
// `analyseHop` allocates nothing.

#include "audio/AudioBands.h"
#include "platform/RealFft.h"

#include <array>
#include <span>

namespace harlune {

class BandEnergyExtractor final {
public:
    static constexpr int frameSize = RealFft::pointCount;
    static constexpr int binCount = RealFft::binCount;
    static constexpr unsigned log2n = 11;
    static constexpr int hopFrames = 512;

    // The capture passes 250, 4000 and 16000 Hz for the three edges.
    BandEnergyExtractor(double sampleRate, double lowCutoffHz, double highCutoffHz,
                        double highCeilingHz);

    int lowEnd() const { return lowEnd_; }
    int midEnd() const { return midEnd_; }
    int highEnd() const { return highEnd_; }

    // Appends one hop of mono samples, oldest first, and analyses the newest 2048 samples. Until
    // four hops have arrived the older part of the analysed span is still zero.
    BandDecibelLevels analyseHop(std::span<const float, hopFrames> hop);

    // The latest hop's bin magnitudes, |X[k]| / 2048 of the windowed ring, before smoothing.
    std::span<const float, binCount> magnitudes() const { return magnitudes_; }
    // The latest hop's onset; 0 before the first hop.
    double onset() const { return onset_; }

private:
    void updateSpectrum();
    void updateOnset();

    RealFft fft_;
    std::array<float, frameSize> window_{};
    std::array<float, frameSize> ring_{};
    std::array<float, frameSize> windowed_{};
    std::array<float, binCount> magnitudes_{};
    std::array<float, binCount> smoothed_{};
    std::array<float, binCount> previousCompressed_{};
    // Working space of the logarithms and the onset, overwritten by every hop.
    std::array<double, binCount> arguments_{};
    std::array<double, binCount> logs_{};
    std::array<float, binCount> rising_{};
    double onset_ = 0.0;
    int lowEnd_ = 1;
    int midEnd_ = 2;
    int highEnd_ = 3;
};

} // namespace harlune
