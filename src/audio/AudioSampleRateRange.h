#pragma once
// A span of nominal sample rates an input device can run at, in Hz.

namespace harlune {

struct AudioSampleRateRange {
    double minimum = 0;
    double maximum = 0;

    bool operator==(const AudioSampleRateRange&) const = default;
};

} // namespace harlune
