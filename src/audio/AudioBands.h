#pragma once
// The records the audio path shares with its consumers: one hop's band levels, the hop itself,
// and the engine's normalised bands and beat reading.

#include <cstdint>
#include <vector>

namespace harlune {

// One hop's band analysis; levels in dB with a per-bin floor of -120.
struct BandDecibelLevels {
    double low = -120;
    double mid = -120;
    double high = -120;
    double all = -120;
    double lowDominance = 0;
    double onset = 0;

    bool operator==(const BandDecibelLevels&) const = default;
};

// One analysed hop of 512 mono frames.
struct MicHop {
    BandDecibelLevels levels;
    double dt = 0;
    std::vector<float> samples;
    double sampleRate = 0;

    bool operator==(const MicHop&) const = default;
};

// The engine's normalised bands for one analysis step.
struct MicBands {
    double low = 0;
    double mid = 0;
    double high = 0;
    double all = 0;

    bool operator==(const MicBands&) const = default;
};

// The engine's beat reading.
struct BeatReadout {
    double bpm = 0;
    std::int64_t beatCount = 0;
    bool beat = false;
    double confidence = 0;
    double drop = 0;

    bool operator==(const BeatReadout&) const = default;
};

} // namespace harlune
