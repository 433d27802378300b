#pragma once
// The small records the audio path and its consumers share: the band analysis of one hop, the
// analysed hop itself, the engine's normalised bands and beat reading, and the sparkline history
// of the bands. Plain values, compared field by field.

#include <cstdint>
#include <vector>

namespace harlune {

// The analysis of one hop. Levels are means of per-bin dB values floored at -120. The default
// value is the resting value, used wherever no audio is analysed.
struct BandDecibelLevels {
    double low = -120.0;
    double mid = -120.0;
    double high = -120.0;
    double all = -120.0;
    // The low band's share of the three bands' linear amplitudes, 0 to 1.
    double lowDominance = 0.0;
    // Mean positive spectral flux of the hop.
    double onset = 0.0;

    bool operator==(const BandDecibelLevels&) const = default;

    // The low band's dominance, 0 to 1, from the three band levels in dB. A level that is not
    // finite counts as -120; when no level is above -120 the result is 0.
    static double lowDominanceFromBandDecibels(double low, double mid, double high);
};

// One analysed hop of 512 mono frames.
struct MicHop {
    BandDecibelLevels levels;
    // 512 divided by the sample rate, in seconds.
    double dt = 0.0;
    // The hop's mono samples, oldest first: 512 of them, or none for a silent placeholder hop.
    std::vector<float> samples;
    double sampleRate = 0.0;

    bool operator==(const MicHop&) const = default;
};

// The engine's normalised bands for one analysis step.
struct MicBands {
    double low = 0.0;
    double mid = 0.0;
    double high = 0.0;
    double all = 0.0;

    bool operator==(const MicBands&) const = default;
};

// The engine's beat reading.
struct BeatReadout {
    double bpm = 0.0;
    std::int64_t beatCount = 0;
    // A beat fell in the latest step.
    bool beat = false;
    double confidence = 0.0;
    double drop = 0.0;

    bool operator==(const BeatReadout&) const = default;
};

// The sparkline history of the low, mid and high bands: at most `capacity` values per series,
// oldest first. Main thread only.
struct MicBandTrace {
    static constexpr std::size_t capacity = 160;

    std::vector<double> low;
    std::vector<double> mid;
    std::vector<double> high;

    bool operator==(const MicBandTrace&) const = default;

    // Appends `level`, clamped to 0...1 (NaN counts as 0), with an instant attack and a release
    // that falls 35 % of the way towards a lower level per push; keeps the newest `capacity`.
    static void push(std::vector<double>& series, double level);
    // Pushes each band into the series of the same name; `all` is not traced.
    void push(const MicBands& bands);
};

} // namespace harlune
